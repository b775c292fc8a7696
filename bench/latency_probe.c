/* Latency probe: from a key sent through XTEST to the pixels it changes on
 * the screen, for a driver that decides what to type and where to look.
 *
 *   latency_probe [-v] [-t TIMEOUT_MS]
 *
 * Reads one command a line on standard input and answers each with one
 * line on standard output. Rectangles are X Y W H in root (screen)
 * coordinates; keys are X keysyms in hex (0x31 is "1", 0xff0d Return).
 *
 *   key KEYSYM X Y W H
 *       Presses the key and waits until the rectangle differs from what it
 *       showed just before the press; then releases the key.
 *   hit KEYSYM LX LY LW LH BX BY BW BH
 *       Presses the key and waits until the first rectangle (a problem's
 *       label) holds no dark pixel any more and the second (where the
 *       burst shows) is at least a quarter tinted blue, as the burst is and
 *       the window's grey face is not; then releases the key.
 *   tap KEYSYM
 *       Presses and releases the key; measures nothing. Answers "ok".
 *   quit
 *
 * The answer to key and hit is the milliseconds from the press to the
 * screen showing the change, or "timeout". The screen is watched with a
 * DAMAGE object on the root window: the X server reports every drawing on
 * the screen there, the windows' own and a compositing manager's, so what
 * is timed is the pixel reaching the screen, not only the program's
 * window. Each damage report that touches the rectangles is followed by a
 * GetImage of the root, and the time is that of the report whose picture
 * first shows the change. Times come from CLOCK_MONOTONIC.
 *
 * Exit status 0 after quit or end of input; 2 when X is not usable.
 */
#include "probe_common.h"

#include <ctype.h>
#include <xcb/xtest.h>

struct rect {
    int x, y, w, h;
};

struct picture {
    struct rect at;
    uint32_t *px; /* w * h pixels, 0x00RRGGBB */
};

static xcb_connection_t *c;
static xcb_screen_t *screen;
static xcb_damage_damage_t root_damage;
static uint8_t damage_event;
static int timeout_ms = 3000;

static int intersects(const struct rect *a, int x, int y, int w, int h)
{
    return a->x < x + w && x < a->x + a->w && a->y < y + h && y < a->y + a->h;
}

/* The rectangle as the screen shows it now; 0 when it cannot be read. */
static int grab(struct picture *p, struct rect at)
{
    p->at = at;
    p->px = NULL;
    xcb_get_image_reply_t *r =
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, (int16_t)at.x, (int16_t)at.y,
                                          (uint16_t)at.w, (uint16_t)at.h, ~0u),
                            NULL);
    if (!r)
        return 0;
    const size_t n = (size_t)at.w * (size_t)at.h;
    if (r->depth < 24 || (size_t)xcb_get_image_data_length(r) < n * 4) {
        free(r);
        probe_die("the screen is not 24 or 32 bits deep");
    }
    p->px = malloc(n * sizeof *p->px);
    if (!p->px)
        probe_die("out of memory");
    const uint32_t *data = (const uint32_t *)xcb_get_image_data(r);
    for (size_t i = 0; i < n; ++i)
        p->px[i] = data[i] & 0xffffff;
    free(r);
    return 1;
}

static void release(struct picture *p)
{
    free(p->px);
    p->px = NULL;
}

static int differs(const struct picture *a, const struct picture *b)
{
    const size_t n = (size_t)a->at.w * (size_t)a->at.h;
    return memcmp(a->px, b->px, n * sizeof *a->px) != 0;
}

static int luminance(uint32_t p)
{
    const int r = (int)(p >> 16) & 0xff, g = (int)(p >> 8) & 0xff, b = (int)p & 0xff;
    return (299 * r + 587 * g + 114 * b) / 1000;
}

/* Text is drawn dark on the window's light face; the burst has no dark pixel. */
static int has_dark(const struct picture *p)
{
    const size_t n = (size_t)p->at.w * (size_t)p->at.h;
    for (size_t i = 0; i < n; ++i) {
        if (luminance(p->px[i]) < 128)
            return 1;
    }
    return 0;
}

/* The burst is a pale blue and lavender glow: most of its pixels have more
 * blue than red; the window's face is a neutral grey. A quarter of the box
 * is enough, as the problem may have fallen a step or two between the
 * driver's look at it and the Enter, and the burst shows where it is then. */
static int blue_tinted(const struct picture *p)
{
    const size_t n = (size_t)p->at.w * (size_t)p->at.h;
    size_t blue = 0;
    for (size_t i = 0; i < n; ++i) {
        const int r = (int)(p->px[i] >> 16) & 0xff, b = (int)p->px[i] & 0xff;
        blue += b >= r + 3;
    }
    return blue * 4 >= n;
}

static void fake_key(uint8_t type, xcb_keycode_t key)
{
    xcb_test_fake_input(c, type, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
}

/* Drops the damage reports that came before the press. */
static void drain(void)
{
    xcb_generic_event_t *ev;
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), NULL));
    while ((ev = xcb_poll_for_event(c)) != NULL)
        free(ev);
}

typedef int (*done_fn)(const struct picture *now, const struct picture *before, int which);

/* Presses `key` and waits for done() to hold for every watched rectangle.
 * Returns the ms from the press to the damage report whose picture showed
 * it, or -1 on time-out. */
static double measure(xcb_keycode_t key, const struct rect *watch, int n, done_fn done)
{
    struct picture before[2];
    int met[2] = {0, 0};
    drain();
    for (int i = 0; i < n; ++i) {
        if (!grab(&before[i], watch[i]))
            probe_die("cannot read the screen");
    }
    const int64_t pressed = now_ns();
    fake_key(XCB_KEY_PRESS, key);
    const int64_t deadline = pressed + (int64_t)timeout_ms * 1000000;
    double result = -1;
    while (result < 0) {
        xcb_generic_event_t *ev = next_event(c, deadline);
        if (!ev)
            break;
        const int64_t t = now_ns();
        const uint8_t type = ev->response_type & 0x7f;
        if (type == damage_event + XCB_DAMAGE_NOTIFY) {
            const xcb_damage_notify_event_t *d = (const xcb_damage_notify_event_t *)ev;
            int all = 1;
            for (int i = 0; i < n; ++i) {
                if (!met[i] && intersects(&watch[i], d->area.x, d->area.y, d->area.width, d->area.height)) {
                    struct picture now;
                    if (grab(&now, watch[i])) {
                        met[i] = done(&now, &before[i], i);
                        release(&now);
                    }
                }
                all = all && met[i];
            }
            if (all)
                result = ms_between(pressed, t);
            if (probe_verbose)
                fprintf(stderr, "%8.2f damage %dx%d+%d+%d%s\n", ms_between(pressed, t), d->area.width,
                        d->area.height, d->area.x, d->area.y, all ? " (done)" : "");
        }
        free(ev);
    }
    fake_key(XCB_KEY_RELEASE, key);
    for (int i = 0; i < n; ++i)
        release(&before[i]);
    return result;
}

static int changed(const struct picture *now, const struct picture *before, int which)
{
    (void)which;
    return differs(now, before);
}

/* Rectangle 0 is the label, 1 where the burst shows. */
static int hit_shown(const struct picture *now, const struct picture *before, int which)
{
    (void)before;
    return which == 0 ? !has_dark(now) : blue_tinted(now);
}

static int parse_rects(const char *s, struct rect *r, int n)
{
    for (int i = 0; i < n; ++i) {
        int used = 0;
        if (sscanf(s, "%d %d %d %d%n", &r[i].x, &r[i].y, &r[i].w, &r[i].h, &used) != 4)
            return 0;
        s += used;
        const int sw = screen->width_in_pixels, sh = screen->height_in_pixels;
        if (r[i].w <= 0 || r[i].h <= 0 || r[i].x < 0 || r[i].y < 0 || r[i].x + r[i].w > sw || r[i].y + r[i].h > sh)
            return 0;
    }
    while (isspace((unsigned char)*s))
        ++s;
    return *s == '\0';
}

static void answer(double ms)
{
    if (ms < 0)
        puts("timeout");
    else
        printf("%.3f\n", ms);
    fflush(stdout);
}

static void usage(void)
{
    fputs("usage: latency_probe [-v] [-t TIMEOUT_MS] < commands\n", stderr);
    exit(2);
}

int main(int argc, char **argv)
{
    int opt;
    while ((opt = getopt(argc, argv, "vt:")) != -1) {
        if (opt == 'v')
            probe_verbose = 1;
        else if (opt == 't')
            timeout_ms = atoi(optarg);
        else
            usage();
    }
    if (optind != argc || timeout_ms <= 0)
        usage();
    c = open_display(&screen, &damage_event);
    const xcb_query_extension_reply_t *xtest = xcb_get_extension_data(c, &xcb_test_id);
    if (!xtest || !xtest->present)
        probe_die("the X server has no XTEST extension");
    root_damage = xcb_generate_id(c);
    xcb_damage_create(c, root_damage, screen->root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    xcb_flush(c);

    char line[512];
    while (fgets(line, sizeof line, stdin)) {
        char verb[16];
        unsigned keysym = 0;
        int used = 0;
        if (sscanf(line, "%15s%n", verb, &used) != 1)
            continue;
        if (strcmp(verb, "quit") == 0)
            break;
        int skip = 0;
        if (sscanf(line + used, "%x%n", &keysym, &skip) != 1) {
            puts("error: no keysym");
            fflush(stdout);
            continue;
        }
        const char *rest = line + used + skip;
        const xcb_keycode_t key = keycode_of(c, keysym);
        struct rect watch[2];
        if (!key) {
            puts("error: the key is not on the keyboard map");
        } else if (strcmp(verb, "tap") == 0) {
            fake_key(XCB_KEY_PRESS, key);
            fake_key(XCB_KEY_RELEASE, key);
            puts("ok");
        } else if (strcmp(verb, "key") == 0 && parse_rects(rest, watch, 1)) {
            answer(measure(key, watch, 1, changed));
            continue;
        } else if (strcmp(verb, "hit") == 0 && parse_rects(rest, watch, 2)) {
            answer(measure(key, watch, 2, hit_shown));
            continue;
        } else {
            puts("error: bad command");
        }
        fflush(stdout);
    }
    xcb_damage_destroy(c, root_damage);
    xcb_disconnect(c);
    return 0;
}
