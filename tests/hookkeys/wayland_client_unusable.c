/* Stands in for a Wayland client library the hook library cannot use: it has the right name and
 * one function of the real one's, and lacks the rest. */
int wl_display_get_fd(void *display)
{
    (void)display;
    return -1;
}
