/* Start-up probe: milliseconds from exec to the first paint of a program's
 * window, under an X server with no window manager.
 *
 *   startup_probe [-v] [-m] [-c] [-r MS] [-t SECONDS] TITLE PROGRAM [ARG...]
 *
 * It watches the root window for new top-level windows and puts a DAMAGE
 * object (raw rectangles) on each as soon as it is created, before the
 * program can map it or draw into it. The window timed is the one whose
 * _NET_WM_NAME or WM_NAME equals TITLE (set before or after mapping):
 *   mapped  its MapNotify;
 *   damaged the first damage reported on it once mapped;
 *   painted the first damage after which it shows more than one colour,
 *           checked with GetImage at each damage until then.
 * "painted" is the figure: the program's pixels, not a plain fill, have
 * reached the window, whether before or after the Expose event. For a Qt
 * window the first damage is already the finished window (its X background
 * is None and its first flush is the whole backing store); SDL 1.2 first
 * clears its window to black and draws its screen later. Damage to inferior
 * windows counts, as SDL 1.2 draws into a child of its top-level window.
 *
 * Prints the painted time in ms; with -m the mapped and damaged times
 * before it; with -c after it the CPU time (ms, all threads, schedstat) the
 * program had used when the paint was seen, a figure that the other
 * processes of a busy machine disturb much less than the wall time; with
 * -r MS also the VmRSS (kB) of the program MS milliseconds after exec. Then the program is ended (SIGTERM, SIGKILL after 1 s).
 * -v logs every event to stderr and keeps the program's output. Exit status
 * 0, or 1 on time-out (default 20 s) or when the program dies first.
 */
#include "probe_common.h"

static void usage(void)
{
    fputs("usage: startup_probe [-v] [-m] [-c] [-r MS] [-t SECONDS] TITLE PROGRAM [ARG...]\n", stderr);
    exit(2);
}

int main(int argc, char **argv)
{
    int print_map = 0, print_cpu = 0;
    long rss_after_ms = -1;
    double timeout_s = 20;
    int opt;
    while ((opt = getopt(argc, argv, "+vmcr:t:")) != -1) {
        switch (opt) {
        case 'v': probe_verbose = 1; break;
        case 'm': print_map = 1; break;
        case 'c': print_cpu = 1; break;
        case 'r': rss_after_ms = strtol(optarg, NULL, 10); break;
        case 't': timeout_s = strtod(optarg, NULL); break;
        default: usage();
        }
    }
    if (argc - optind < 2)
        usage();
    const char *title = argv[optind];
    char **program = &argv[optind + 1];

    xcb_screen_t *screen;
    uint8_t damage_event;
    xcb_connection_t *c = open_display(&screen, &damage_event);
    static struct tracker tr;
    tracker_init(&tr, c, screen->root, damage_event);
    tr.check_content = 1;

    int64_t exec_at;
    pid_t pid = launch(program, &exec_at);
    tr.origin = exec_at;
    const struct tracked *w = wait_painted(&tr, title, pid, exec_at + (int64_t)(timeout_s * 1e9));
    const long long cpu_at_paint = w ? cpu_ns(pid) : -1;
    if (!w) {
        fprintf(stderr, "startup_probe: no painted window titled '%s' %s\n", title,
                child_alive(pid) ? "in time" : "before the program ended");
        end_child(pid);
        return 1;
    }
    tracker_quiet(&tr);
    if (print_map)
        printf("%.1f %.1f ", ms_between(exec_at, w->mapped_at), ms_between(exec_at, w->first_damage_at));
    printf("%.1f", ms_between(exec_at, w->content_at));
    if (print_cpu)
        printf(" %.1f", (double)cpu_at_paint / 1e6);
    if (rss_after_ms >= 0) {
        sleep_until(exec_at + rss_after_ms * 1000000);
        printf(" %ld", rss_kb(pid));
    }
    printf("\n");
    fflush(stdout);
    end_child(pid);
    xcb_disconnect(c);
    return 0;
}
