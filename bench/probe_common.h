/* Shared by the X probes: clock, child launch and kill, window titles,
 * DAMAGE set-up and per-process CPU and memory readings from /proc.
 * Header-only (static functions) so each probe stays one C file. */
#ifndef KOUSUAN_BENCH_PROBE_COMMON_H
#define KOUSUAN_BENCH_PROBE_COMMON_H

#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <xcb/damage.h>
#include <xcb/xcb.h>

static int probe_verbose = 0;
static volatile pid_t probe_child = 0;

/* Interrupted or terminated: take the program down too (SDL programs may
 * ignore SIGTERM while they load), then go. */
static void probe_on_signal(int sig)
{
    if (probe_child > 0)
        kill(probe_child, SIGKILL);
    signal(sig, SIG_DFL);
    raise(sig);
}

static inline void probe_die(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    fputs("probe: ", stderr);
    vfprintf(stderr, fmt, ap);
    fputc('\n', stderr);
    va_end(ap);
    exit(2);
}

static int64_t now_ns(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

static inline double ms_between(int64_t from, int64_t to) { return (double)(to - from) / 1e6; }

static inline void sleep_until(int64_t when)
{
    struct timespec ts = {(time_t)(when / 1000000000), (long)(when % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, NULL) == EINTR) {
    }
}

/* Forks and execs argv. The child reads the clock immediately before execvp
 * and hands the reading to the parent through a close-on-exec pipe, so
 * *exec_at is the moment of exec, not of fork. Returns the child's pid;
 * dies when exec fails. The child's output goes to /dev/null unless verbose. */
static inline pid_t launch(char *const argv[], int64_t *exec_at)
{
    signal(SIGINT, probe_on_signal);
    signal(SIGTERM, probe_on_signal);
    signal(SIGHUP, probe_on_signal);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        probe_die("pipe: %s", strerror(errno));
    pid_t pid = fork();
    if (pid < 0)
        probe_die("fork: %s", strerror(errno));
    if (pid == 0) {
        close(fds[0]);
        if (!probe_verbose) {
            int null = open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, STDOUT_FILENO);
                dup2(null, STDERR_FILENO);
                close(null);
            }
        }
        int64_t t = now_ns();
        if (write(fds[1], &t, sizeof t) != sizeof t)
            _exit(126);
        execvp(argv[0], argv);
        int err = errno;
        if (write(fds[1], &err, sizeof err) < 0)
            _exit(127);
        _exit(127);
    }
    probe_child = pid;
    close(fds[1]);
    int64_t t = 0;
    if (read(fds[0], &t, sizeof t) != sizeof t)
        probe_die("child did not start");
    int err = 0;
    ssize_t n = read(fds[0], &err, sizeof err); /* EOF: exec succeeded */
    close(fds[0]);
    if (n == sizeof err)
        probe_die("cannot exec %s: %s", argv[0], strerror(err));
    *exec_at = t;
    return pid;
}

/* SIGTERM, then SIGKILL if it is still there after a second; always reaps. */
static inline void end_child(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    int64_t deadline = now_ns() + 1000000000;
    while (now_ns() < deadline) {
        if (waitpid(pid, NULL, WNOHANG) == pid) {
            probe_child = 0;
            return;
        }
        usleep(5000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, NULL, 0);
    probe_child = 0;
}

static inline int child_alive(pid_t pid)
{
    int status;
    return waitpid(pid, &status, WNOHANG) == 0;
}

/* VmRSS of a process in kB, or -1. */
static inline long rss_kb(pid_t pid)
{
    char path[64], line[256];
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE *f = fopen(path, "r");
    if (!f)
        return -1;
    long kb = -1;
    while (fgets(line, sizeof line, f)) {
        if (strncmp(line, "VmRSS:", 6) == 0) {
            kb = strtol(line + 6, NULL, 10);
            break;
        }
    }
    fclose(f);
    return kb;
}

/* utime + stime of the whole process (all threads, living and ended) in
 * clock ticks, from /proc/PID/stat; -1 when it cannot be read. */
static inline long long cpu_ticks(pid_t pid)
{
    char path[64], buf[4096];
    snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
    int fd = open(path, O_RDONLY);
    if (fd < 0)
        return -1;
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0)
        return -1;
    buf[n] = '\0';
    /* The command name may hold spaces and parentheses: fields count from
     * the last ')'. utime and stime are fields 14 and 15. */
    char *p = strrchr(buf, ')');
    if (!p)
        return -1;
    p += 2; /* field 3 */
    unsigned long long utime = 0, stime = 0;
    if (sscanf(p, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2)
        return -1;
    return (long long)(utime + stime);
}

/* Time on CPU in nanoseconds summed over the living threads, from
 * /proc/PID/task/TID/schedstat: exact, for windows too short for ticks. */
static inline long long cpu_ns(pid_t pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/task", (int)pid);
    DIR *dir = opendir(path);
    if (!dir)
        return -1;
    long long total = 0;
    struct dirent *entry;
    while ((entry = readdir(dir)) != NULL) {
        if (entry->d_name[0] == '.')
            continue;
        char file[320];
        snprintf(file, sizeof file, "/proc/%d/task/%s/schedstat", (int)pid, entry->d_name);
        FILE *f = fopen(file, "r");
        if (!f)
            continue;
        long long ns = 0;
        if (fscanf(f, "%lld", &ns) == 1)
            total += ns;
        fclose(f);
    }
    closedir(dir);
    return total;
}

/* ---- X ---- */

static inline xcb_atom_t intern(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, (uint16_t)strlen(name), name), NULL);
    xcb_atom_t atom = r ? r->atom : XCB_ATOM_NONE;
    free(r);
    return atom;
}

/* The key code that types `keysym` unshifted, or 0 where the keyboard map
 * has none. */
static inline xcb_keycode_t keycode_of(xcb_connection_t *c, xcb_keysym_t keysym)
{
    const xcb_setup_t *setup = xcb_get_setup(c);
    const uint8_t count = (uint8_t)(setup->max_keycode - setup->min_keycode + 1);
    xcb_get_keyboard_mapping_reply_t *r =
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, count), NULL);
    if (!r)
        probe_die("no keyboard mapping");
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(r);
    xcb_keycode_t found = 0;
    for (int k = 0; k < count && !found; ++k) {
        if (syms[k * r->keysyms_per_keycode] == keysym)
            found = (xcb_keycode_t)(setup->min_keycode + k);
    }
    free(r);
    return found;
}

/* Opens the display and checks DAMAGE; *damage_event is the extension's
 * first event code. */
static inline xcb_connection_t *open_display(xcb_screen_t **screen, uint8_t *damage_event)
{
    int screen_no = 0;
    xcb_connection_t *c = xcb_connect(NULL, &screen_no);
    if (xcb_connection_has_error(c))
        probe_die("cannot open display %s", getenv("DISPLAY") ? getenv("DISPLAY") : "(unset)");
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen_no; ++i)
        xcb_screen_next(&it);
    *screen = it.data;
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(c, &xcb_damage_id);
    if (!ext || !ext->present)
        probe_die("the X server has no DAMAGE extension");
    *damage_event = ext->first_event;
    xcb_damage_query_version_reply_t *v =
        xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), NULL);
    if (!v)
        probe_die("DAMAGE version query failed");
    free(v);
    return c;
}

/* Reports creation and mapping of top-level windows. Returns after the
 * server has the selection in force. */
static inline void watch_top_levels(xcb_connection_t *c, xcb_window_t root)
{
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), NULL));
}

/* Waits up to `until` for the next event; NULL on time-out. */
static inline xcb_generic_event_t *next_event(xcb_connection_t *c, int64_t until)
{
    for (;;) {
        xcb_generic_event_t *ev = xcb_poll_for_event(c);
        if (ev)
            return ev;
        if (xcb_connection_has_error(c))
            probe_die("X connection lost");
        int64_t left = until - now_ns();
        if (left <= 0)
            return NULL;
        struct pollfd pfd = {xcb_get_file_descriptor(c), POLLIN, 0};
        int ms = (int)(left / 1000000) + 1;
        poll(&pfd, 1, ms > 50 ? 50 : ms);
    }
}

/* ---- Tracking the program's top-level windows ----
 * Every window created on the root gets a DAMAGE object (raw rectangles)
 * the moment its CreateNotify arrives, before the program can map it or
 * draw into it, and PropertyChange so a title set after mapping is seen. */

enum { kMaxWindows = 512, kMaxName = 256 };

struct tracked {
    xcb_window_t window;
    xcb_damage_damage_t damage;
    int16_t x, y;
    uint16_t width, height;
    char name[kMaxName];     /* _NET_WM_NAME, else WM_NAME */
    int64_t mapped_at;       /* 0 while unmapped */
    int64_t first_damage_at; /* first damage once mapped */
    int64_t content_at;      /* first damage that left more than one colour */
};

struct tracker {
    xcb_connection_t *c;
    xcb_window_t root;
    uint8_t damage_event;
    int check_content; /* GetImage at each damage until the window shows content */
    int64_t origin;    /* times in the verbose log count from here */
    struct tracked windows[kMaxWindows];
    int count;
};

static inline struct tracked *tracker_find(struct tracker *tr, xcb_window_t w)
{
    for (int i = 0; i < tr->count; ++i) {
        if (tr->windows[i].window == w)
            return &tr->windows[i];
    }
    return NULL;
}

/* The mapped window with this title, or NULL. */
static inline struct tracked *tracker_titled(struct tracker *tr, const char *title)
{
    for (int i = 0; i < tr->count; ++i) {
        if (tr->windows[i].mapped_at && strcmp(tr->windows[i].name, title) == 0)
            return &tr->windows[i];
    }
    return NULL;
}

static inline void read_name(xcb_connection_t *c, struct tracked *w)
{
    static xcb_atom_t net_wm_name, utf8;
    if (!net_wm_name) {
        net_wm_name = intern(c, "_NET_WM_NAME");
        utf8 = intern(c, "UTF8_STRING");
    }
    const xcb_atom_t props[2] = {net_wm_name, XCB_ATOM_WM_NAME};
    const xcb_atom_t types[2] = {utf8, XCB_ATOM_STRING};
    w->name[0] = '\0';
    for (int i = 0; i < 2 && !w->name[0]; ++i) {
        xcb_get_property_reply_t *r =
            xcb_get_property_reply(c, xcb_get_property(c, 0, w->window, props[i], types[i], 0, kMaxName / 4), NULL);
        if (!r)
            continue;
        int len = xcb_get_property_value_length(r);
        if (len >= kMaxName)
            len = kMaxName - 1;
        memcpy(w->name, xcb_get_property_value(r), (size_t)len);
        w->name[len] = '\0';
        free(r);
    }
}

/* 1 when the window shows more than one colour. A program's first drawing
 * may be a plain fill (SDL clears its window to black); a Qt window's first
 * flush is the whole finished window. */
static inline int has_content(xcb_connection_t *c, const struct tracked *w)
{
    xcb_get_image_reply_t *r = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w->window, 0, 0, w->width, w->height, ~0u), NULL);
    if (!r)
        return 0;
    const uint8_t *data = xcb_get_image_data(r);
    const int length = xcb_get_image_data_length(r);
    int varied = 0;
    if (r->depth == 24 || r->depth == 32) {
        const uint32_t *px = (const uint32_t *)data;
        const uint32_t first = px[0] & 0xffffff;
        for (int i = 1; i < length / 4 && !varied; ++i)
            varied = (px[i] & 0xffffff) != first;
    } else {
        for (int i = 1; i < length && !varied; ++i)
            varied = data[i] != data[0];
    }
    free(r);
    return varied;
}

static inline void tracker_init(struct tracker *tr, xcb_connection_t *c, xcb_window_t root, uint8_t damage_event)
{
    memset(tr, 0, sizeof *tr);
    tr->c = c;
    tr->root = root;
    tr->damage_event = damage_event;
    watch_top_levels(c, root);
}

/* Updates the window table from one event received at time t. Returns the
 * tracked window the event was about, if any. */
static inline struct tracked *tracker_event(struct tracker *tr, const xcb_generic_event_t *ev, int64_t t)
{
    xcb_connection_t *c = tr->c;
    const uint8_t type = ev->response_type & 0x7f;
    struct tracked *w = NULL;
    if (type == XCB_CREATE_NOTIFY) {
        const xcb_create_notify_event_t *e = (const xcb_create_notify_event_t *)ev;
        if (e->parent != tr->root || tr->count == kMaxWindows)
            return NULL;
        w = &tr->windows[tr->count++];
        memset(w, 0, sizeof *w);
        w->window = e->window;
        w->x = e->x;
        w->y = e->y;
        w->width = e->width;
        w->height = e->height;
        w->damage = xcb_generate_id(c);
        xcb_damage_create(c, w->damage, e->window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c, e->window, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c);
        if (probe_verbose)
            fprintf(stderr, "%8.2f create 0x%x %ux%u\n", ms_between(tr->origin, t), e->window, e->width, e->height);
    } else if (type == XCB_CONFIGURE_NOTIFY) {
        const xcb_configure_notify_event_t *e = (const xcb_configure_notify_event_t *)ev;
        if ((w = tracker_find(tr, e->window)) != NULL) {
            w->x = e->x;
            w->y = e->y;
            w->width = e->width;
            w->height = e->height;
        }
    } else if (type == XCB_MAP_NOTIFY) {
        const xcb_map_notify_event_t *e = (const xcb_map_notify_event_t *)ev;
        if ((w = tracker_find(tr, e->window)) != NULL) {
            if (!w->mapped_at)
                w->mapped_at = t;
            read_name(c, w);
        }
        if (probe_verbose)
            fprintf(stderr, "%8.2f map 0x%x '%s'\n", ms_between(tr->origin, t), e->window, w ? w->name : "(not ours)");
    } else if (type == XCB_UNMAP_NOTIFY) {
        if ((w = tracker_find(tr, ((const xcb_unmap_notify_event_t *)ev)->window)) != NULL)
            w->mapped_at = 0;
    } else if (type == XCB_PROPERTY_NOTIFY) {
        if ((w = tracker_find(tr, ((const xcb_property_notify_event_t *)ev)->window)) != NULL && w->mapped_at)
            read_name(c, w);
    } else if (type == XCB_DESTROY_NOTIFY) {
        /* Kept in the table: a window id is not reused within one run. */
    } else if (type == tr->damage_event + XCB_DAMAGE_NOTIFY) {
        const xcb_damage_notify_event_t *e = (const xcb_damage_notify_event_t *)ev;
        if ((w = tracker_find(tr, e->drawable)) != NULL && w->mapped_at) {
            if (!w->first_damage_at)
                w->first_damage_at = t;
            if (tr->check_content && !w->content_at && has_content(c, w))
                w->content_at = t;
        }
        if (probe_verbose)
            fprintf(stderr, "%8.2f damage 0x%x %dx%d+%d+%d%s\n", ms_between(tr->origin, t), e->drawable, e->area.width,
                    e->area.height, e->area.x, e->area.y, w && w->content_at == t ? " (content)" : "");
    } else if (type == 0 && probe_verbose) {
        const xcb_generic_error_t *e = (const xcb_generic_error_t *)ev;
        fprintf(stderr, "X error %d (request %d)\n", e->error_code, e->major_code);
    }
    return w;
}

/* Stops all damage reports (the X server then does no tracking for us). */
static inline void tracker_quiet(struct tracker *tr)
{
    for (int i = 0; i < tr->count; ++i) {
        if (tr->windows[i].damage)
            xcb_damage_destroy(tr->c, tr->windows[i].damage);
        tr->windows[i].damage = 0;
    }
    xcb_flush(tr->c);
}

/* Handles events until the window titled `title` is mapped and has been
 * drawn into (with content, if the tracker checks for it), the deadline
 * passes or the child dies. */
static inline struct tracked *wait_painted(struct tracker *tr, const char *title, pid_t pid, int64_t deadline)
{
    for (;;) {
        struct tracked *w = tracker_titled(tr, title);
        if (w && (tr->check_content ? w->content_at : w->first_damage_at))
            return w;
        xcb_generic_event_t *ev = next_event(tr->c, deadline);
        if (!ev) {
            if (!child_alive(pid) || now_ns() >= deadline)
                return NULL;
            continue;
        }
        tracker_event(tr, ev, now_ns());
        free(ev);
    }
}

#endif
