#!/usr/bin/env python3
"""A stand-in for the maker's web site, for screenshots: answers every request, direct or as
an HTTP proxy, with one small page. Prints its port, then serves until killed."""
import http.server
import socketserver
import sys

PAGE = b"""<!doctype html><html><head><meta charset="utf-8"><title>Brisko</title>
<style>body{font:14px sans-serif;margin:16px;color:#223}h1{font-size:18px;color:#1d5fa8}
label{display:block;margin-top:8px}input{width:90%}button{margin-top:10px}</style></head>
<body><h1>Keep your desk spotless</h1><p>Tell us how Brisko works for you.</p>
<label>Name <input></label><label>E-mail <input></label><button>Send</button></body></html>"""


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(PAGE)))
        self.end_headers()
        self.wfile.write(PAGE)

    def log_message(self, *args):
        pass


with socketserver.TCPServer(("127.0.0.1", 0), Handler) as server:
    print(server.server_address[1], flush=True)
    server.serve_forever()
