/* libwayland-client, reached through dlopen: the Wayland mechanism is used only by a native
 * Wayland client that hands over its lock surface, so the library must not load the client
 * library (and libffi with it) into every program that links it, X11 ones included.
 *
 * Every file of the mechanism, the wayland-scanner glue included, is compiled with this header
 * forced in first (-include). It renames the core protocol's interface descriptions to the
 * library's own copies (hk_wl_*_interface, generated from wayland.xml and linked in; the client
 * library compares interfaces by name, so copies are accepted), and routes the client library's
 * functions, those the generated inline requests call included, through pointers that
 * hk_wl_load resolves. Nothing of the mechanism refers to a symbol of libwayland-client. */
#ifndef HOOKKEYS_WAYLAND_DL_H
#define HOOKKEYS_WAYLAND_DL_H

#define wl_display_interface hk_wl_display_interface
#define wl_registry_interface hk_wl_registry_interface
#define wl_callback_interface hk_wl_callback_interface
#define wl_compositor_interface hk_wl_compositor_interface
#define wl_shm_pool_interface hk_wl_shm_pool_interface
#define wl_shm_interface hk_wl_shm_interface
#define wl_buffer_interface hk_wl_buffer_interface
#define wl_data_offer_interface hk_wl_data_offer_interface
#define wl_data_source_interface hk_wl_data_source_interface
#define wl_data_device_interface hk_wl_data_device_interface
#define wl_data_device_manager_interface hk_wl_data_device_manager_interface
#define wl_shell_interface hk_wl_shell_interface
#define wl_shell_surface_interface hk_wl_shell_surface_interface
#define wl_surface_interface hk_wl_surface_interface
#define wl_seat_interface hk_wl_seat_interface
#define wl_pointer_interface hk_wl_pointer_interface
#define wl_keyboard_interface hk_wl_keyboard_interface
#define wl_touch_interface hk_wl_touch_interface
#define wl_output_interface hk_wl_output_interface
#define wl_region_interface hk_wl_region_interface
#define wl_subcompositor_interface hk_wl_subcompositor_interface
#define wl_subsurface_interface hk_wl_subsurface_interface

/* The real prototypes, for the pointers' types; the macros below take over the names after. */
#include <wayland-client-core.h>

/* Each entry: the function's name. Kept in one list so that the pointers, their resolution and
 * the renaming cannot drift apart. */
#define HK_WL_FUNCTIONS(X)                                                                                             \
    X(wl_display_cancel_read)                                                                                          \
    X(wl_display_create_queue)                                                                                         \
    X(wl_display_dispatch_queue_pending)                                                                               \
    X(wl_display_flush)                                                                                                \
    X(wl_display_get_fd)                                                                                               \
    X(wl_display_prepare_read_queue)                                                                                   \
    X(wl_display_read_events)                                                                                          \
    X(wl_event_queue_destroy)                                                                                          \
    X(wl_proxy_add_listener)                                                                                           \
    X(wl_proxy_create_wrapper)                                                                                         \
    X(wl_proxy_destroy)                                                                                                \
    X(wl_proxy_get_user_data)                                                                                          \
    X(wl_proxy_get_version)                                                                                            \
    X(wl_proxy_marshal_flags)                                                                                          \
    X(wl_proxy_set_queue)                                                                                              \
    X(wl_proxy_set_user_data)                                                                                          \
    X(wl_proxy_wrapper_destroy)

#define HK_WL_POINTER(name) __typeof__(name) *p_##name;
typedef struct hk_wl_functions
{
    HK_WL_FUNCTIONS(HK_WL_POINTER)
} hk_wl_functions;
#undef HK_WL_POINTER

extern hk_wl_functions hk_wl;

/* Loads libwayland-client.so.0 and resolves every function above, once per process (later calls
 * answer the first one's result). Returns 1 when all are there; otherwise 0, the library is let go
 * again and none of the pointers may be used. Safe from any thread. */
int hk_wl_load(void);

#define wl_display_cancel_read (*hk_wl.p_wl_display_cancel_read)
#define wl_display_create_queue (*hk_wl.p_wl_display_create_queue)
#define wl_display_dispatch_queue_pending (*hk_wl.p_wl_display_dispatch_queue_pending)
#define wl_display_flush (*hk_wl.p_wl_display_flush)
#define wl_display_get_fd (*hk_wl.p_wl_display_get_fd)
#define wl_display_prepare_read_queue (*hk_wl.p_wl_display_prepare_read_queue)
#define wl_display_read_events (*hk_wl.p_wl_display_read_events)
#define wl_event_queue_destroy (*hk_wl.p_wl_event_queue_destroy)
#define wl_proxy_add_listener (*hk_wl.p_wl_proxy_add_listener)
#define wl_proxy_create_wrapper (*hk_wl.p_wl_proxy_create_wrapper)
#define wl_proxy_destroy (*hk_wl.p_wl_proxy_destroy)
#define wl_proxy_get_user_data (*hk_wl.p_wl_proxy_get_user_data)
#define wl_proxy_get_version (*hk_wl.p_wl_proxy_get_version)
#define wl_proxy_marshal_flags (*hk_wl.p_wl_proxy_marshal_flags)
#define wl_proxy_set_queue (*hk_wl.p_wl_proxy_set_queue)
#define wl_proxy_set_user_data (*hk_wl.p_wl_proxy_set_user_data)
#define wl_proxy_wrapper_destroy (*hk_wl.p_wl_proxy_wrapper_destroy)

#endif
