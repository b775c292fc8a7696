/* Game probe: the program's CPU use while a game runs, driven through XTEST
 * under an X server with no window manager.
 *
 *   game_probe [-v] idle SETTLE_S WINDOW_S PROGRAM [ARG...]
 *   game_probe [-v] burst PROGRAM [ARG...]
 *
 * Both start PROGRAM, wait for the worksheet ("小学整数加减练习") to be
 * drawn, click its "轻松一课" button (client 507,604, 75x25) and wait for the
 * game window ("Form2") to be drawn. The game runs with the settings the
 * program starts with (speed 300, count 3, 60 s).
 *
 * idle: waits SETTLE_S seconds, then measures the program's CPU time over
 *   WINDOW_S seconds of the game with no key pressed. Prints two percentages
 *   of one core: from utime+stime in /proc/PID/stat (clock ticks) and from the
 *   threads' /proc/PID/task/TID/schedstat (nanoseconds); then the ms from the
 *   click to the game window's first paint (its first show decodes the burst).
 *
 * burst: the first game after start-up deals "0+17=", "4+13=", "6+7=", and
 *   the labels keep those problems until they fall out of the window (about
 *   17 s). 3.5 s into the game, when the labels are in view, it types 1 7
 *   Return (two hits) and follows that burst to learn the phase of the 700 ms
 *   timer that takes bursts away; then it types 1 3 and presses Return 20 ms
 *   after a tick of that timer (one hit), so this burst shows for about
 *   680 ms. The game window's damage (raw rectangles) shows every frame the
 *   burst draws into its 137x65 box, and the last repaint of the box is the
 *   one that removes it. CPU (schedstat) is read at the Return and at every
 *   repaint of the box. Prints: the CPU percentage from the first frame to
 *   the removal (the game goes on meanwhile: falls, countdown), that span in
 *   ms, the repaints of the box, and the CPU ms the program spent from the
 *   Return to the first frame (scoring, updating the labels, showing the
 *   burst).
 *
 * Exit status 0, 1 when something expected did not happen in time.
 */
#include "probe_common.h"

#include <xcb/xtest.h>

static const char kWorksheetTitle[] = "小学整数加减练习";
static const char kGameTitle[] = "Form2";
enum { kStartButtonX = 507 + 37, kStartButtonY = 604 + 12 };
enum { kBurstWidth = 137, kBurstHeight = 65 };

static xcb_connection_t *c;
static xcb_screen_t *screen;
static struct tracker tr;
static pid_t pid;

static void fail(const char *what)
{
    fprintf(stderr, "game_probe: %s\n", what);
    end_child(pid);
    exit(1);
}

/* Handles events until `until`. */
static void pump_until(int64_t until)
{
    xcb_generic_event_t *ev;
    while ((ev = next_event(c, until)) != NULL) {
        tracker_event(&tr, ev, now_ns());
        free(ev);
    }
}

static void pause_ms(int ms) { pump_until(now_ns() + (int64_t)ms * 1000000); }

static void fake(uint8_t type, uint8_t detail, int x, int y)
{
    xcb_test_fake_input(c, type, detail, XCB_CURRENT_TIME, screen->root, (int16_t)x, (int16_t)y, 0);
    xcb_flush(c);
}

static void click(int x, int y)
{
    fake(XCB_MOTION_NOTIFY, 0, x, y);
    pause_ms(20);
    fake(XCB_BUTTON_PRESS, 1, 0, 0);
    pause_ms(20);
    fake(XCB_BUTTON_RELEASE, 1, 0, 0);
}

static xcb_keycode_t key_for(xcb_keysym_t keysym)
{
    const xcb_keycode_t found = keycode_of(c, keysym);
    if (!found)
        fail("a key needed is not on the keyboard map");
    return found;
}

static void press(xcb_keycode_t key)
{
    fake(XCB_KEY_PRESS, key, 0, 0);
    pause_ms(15);
    fake(XCB_KEY_RELEASE, key, 0, 0);
    pause_ms(15);
}

/* Starts the program and its first game; returns the game window.
 * *game_started is the moment of the click on the start button. */
static struct tracked *start_game(char **program, int64_t *game_started)
{
    int64_t exec_at;
    pid = launch(program, &exec_at);
    tr.origin = exec_at;
    struct tracked *sheet = wait_painted(&tr, kWorksheetTitle, pid, exec_at + 20 * 1000000000LL);
    if (!sheet)
        fail("the worksheet was not drawn");
    xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(c, xcb_get_geometry(c, sheet->window), NULL);
    if (!g)
        fail("the worksheet went away");
    const int x = g->x + g->border_width, y = g->y + g->border_width;
    free(g);
    pause_ms(300);
    click(x + kStartButtonX, y + kStartButtonY);
    *game_started = now_ns();
    struct tracked *game = wait_painted(&tr, kGameTitle, pid, *game_started + 10 * 1000000000LL);
    if (!game)
        fail("the game window was not drawn");
    /* Park the pointer on the bare root, away from any control. */
    fake(XCB_MOTION_NOTIFY, 0, screen->width_in_pixels - 1, screen->height_in_pixels - 1);
    return game;
}

static int idle(double settle_s, double window_s, char **program)
{
    int64_t game_started;
    const struct tracked *game = start_game(program, &game_started);
    const double first_show_ms = ms_between(game_started, game->first_damage_at);
    tracker_quiet(&tr);
    pump_until(game_started + (int64_t)(settle_s * 1e9));
    const long long ticks0 = cpu_ticks(pid), ns0 = cpu_ns(pid);
    const int64_t t0 = now_ns();
    pump_until(t0 + (int64_t)(window_s * 1e9));
    const long long ticks1 = cpu_ticks(pid), ns1 = cpu_ns(pid);
    const int64_t t1 = now_ns();
    if (!child_alive(pid) || ticks0 < 0 || ticks1 < 0)
        fail("the program ended during the measurement");
    if (!tracker_titled(&tr, kGameTitle))
        fail("the game window closed during the measurement");
    const double wall = (double)(t1 - t0);
    const double tick_ns = 1e9 / (double)sysconf(_SC_CLK_TCK);
    printf("%.2f %.2f %.1f\n", 100.0 * (double)(ticks1 - ticks0) * tick_ns / wall, 100.0 * (double)(ns1 - ns0) / wall,
           first_show_ms);
    fflush(stdout);
    end_child(pid);
    return 0;
}

struct episode {
    int64_t enter_at, first_at, last_at;  /* Return, first and last burst repaint */
    long long enter_ns, first_ns, last_ns; /* the program's CPU time then */
    int repaints;
};

/* Types the digits, then Return no earlier than `enter_not_before`, and
 * follows the burst until it is gone. */
static struct episode hit(xcb_window_t game, const xcb_keycode_t *digits, int n, xcb_keycode_t enter,
                          int64_t enter_not_before)
{
    for (int i = 0; i < n; ++i)
        press(digits[i]);
    pause_ms(100);
    if (now_ns() < enter_not_before)
        pump_until(enter_not_before);
    struct episode e = {0, 0, 0, 0, 0, 0, 0};
    e.enter_ns = cpu_ns(pid);
    e.enter_at = now_ns();
    fake(XCB_KEY_PRESS, enter, 0, 0);
    fake(XCB_KEY_RELEASE, enter, 0, 0);

    const int64_t give_up = e.enter_at + 1500000000LL;
    for (;;) {
        /* Frames come every 32 ms while the burst shows: 150 ms without one
         * means it is gone. */
        const int64_t until = e.last_at ? e.last_at + 150000000LL : give_up;
        xcb_generic_event_t *ev = next_event(c, until);
        if (!ev)
            break;
        const int64_t t = now_ns();
        tracker_event(&tr, ev, t);
        const uint8_t type = ev->response_type & 0x7f;
        if (type == tr.damage_event + XCB_DAMAGE_NOTIFY) {
            const xcb_damage_notify_event_t *d = (const xcb_damage_notify_event_t *)ev;
            if (d->drawable == game && d->area.width == kBurstWidth && d->area.height <= kBurstHeight) {
                e.last_at = t;
                e.last_ns = cpu_ns(pid);
                if (!e.first_at) {
                    e.first_at = e.last_at;
                    e.first_ns = e.last_ns;
                }
                ++e.repaints;
            }
        }
        free(ev);
    }
    if (!e.first_at)
        fail("no burst after Enter");
    return e;
}

static int burst(char **program)
{
    int64_t game_started;
    struct tracked *game = start_game(program, &game_started);
    const xcb_window_t window = game->window;
    const xcb_keycode_t one = key_for(0x31), three = key_for(0x33), seven = key_for(0x37);
    const xcb_keycode_t enter = key_for(0xff0d);
    pump_until(game_started + 3500000000LL);
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    xcb_flush(c);
    pause_ms(50);

    /* The burst is taken away by a 700 ms timer that runs from start-up,
     * so it shows anywhere from 0 to 700 ms. The first hit finds the timer's
     * phase (its burst's last repaint is a tick); the second hit comes just
     * after the next tick but one and so shows for nearly the full period. */
    const xcb_keycode_t seventeen[2] = {one, seven}, thirteen[2] = {one, three};
    const struct episode a = hit(window, seventeen, 2, enter, 0);
    int64_t next_tick = a.last_at + 700000000LL;
    while (next_tick < now_ns() + 200000000LL)
        next_tick += 700000000LL;
    const struct episode b = hit(window, thirteen, 2, enter, next_tick + 20000000LL);
    if (!child_alive(pid))
        fail("the program ended during the measurement");
    const double shown = (double)(b.last_at - b.first_at);
    if (shown < 300e6)
        fail("the second burst was cut short: the hide timer's phase was not where expected");
    printf("%.2f %.0f %d %.2f\n", 100.0 * (double)(b.last_ns - b.first_ns) / shown, shown / 1e6, b.repaints,
           (double)(b.first_ns - b.enter_ns) / 1e6);
    fflush(stdout);
    end_child(pid);
    return 0;
}

static void usage(void)
{
    fputs("usage: game_probe [-v] idle SETTLE_S WINDOW_S PROGRAM [ARG...]\n"
          "       game_probe [-v] burst PROGRAM [ARG...]\n",
          stderr);
    exit(2);
}

int main(int argc, char **argv)
{
    int opt;
    while ((opt = getopt(argc, argv, "+v")) != -1) {
        if (opt != 'v')
            usage();
        probe_verbose = 1;
    }
    if (argc - optind < 2)
        usage();
    uint8_t damage_event;
    c = open_display(&screen, &damage_event);
    const xcb_query_extension_reply_t *xtest = xcb_get_extension_data(c, &xcb_test_id);
    if (!xtest || !xtest->present)
        probe_die("the X server has no XTEST extension");
    tracker_init(&tr, c, screen->root, damage_event);

    const char *mode = argv[optind];
    if (strcmp(mode, "idle") == 0 && argc - optind >= 4)
        return idle(strtod(argv[optind + 1], NULL), strtod(argv[optind + 2], NULL), &argv[optind + 3]);
    if (strcmp(mode, "burst") == 0)
        return burst(&argv[optind + 1]);
    usage();
}
