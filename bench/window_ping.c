// How long a window's event loop goes without answering, measured from outside with
// _NET_WM_PING every 10 ms.
//
// Build:  cc -O2 -o /tmp/window_ping bench/window_ping.c -lX11
// Run:    DISPLAY=:N /tmp/window_ping --pid PID [--seconds S] [--interval-ms 10] [--name T] [--wait]
//           --pid      the program whose top-level window (its _NET_WM_PID) is pinged
//           --seconds  how long to ping (default 10)
//           --name     only a window whose title holds this text (the main window:
//                      "Zelqa HAP Encoder"; any window of the program otherwise)
//           --wait     first wait for the window to be mapped and answer; prints the
//                      time since the tool started (start it with the program: start-up)
//         SIGTERM or SIGINT ends the pinging early, with the summary line.
//         Needs a window manager (openbox) so that the window takes _NET_WM_PING.
// Prints every ping unanswered for over 50 ms as it is answered, then a summary line:
//   pings=N answered=N max_ms=M (the longest a ping waited; one still unanswered at the
//   end counts to then) over_100ms=N
//
// Qt's xcb plugin answers a ping by sending it back to the root window with
// StructureNotify|SubstructureRedirect (SubstructureNotify in other versions): the tool
// selects both notify masks on the root (the window manager holds SubstructureRedirect)
// and matches the reply's timestamp, which carries the ping's number.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <time.h>

static double now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static volatile sig_atomic_t stop_asked;
static void on_stop(int sig) {
    (void)sig;
    stop_asked = 1;
}

static Atom a_pid, a_protocols, a_ping, a_wm_state;
static const char *want_name;

static long window_pid(Display *d, Window w) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char *data = NULL;
    long pid = -1;
    if (XGetWindowProperty(d, w, a_pid, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) == Success &&
        data && n == 1 && format == 32)
        pid = (long)*(unsigned long *)data;
    if (data) XFree(data);
    return pid;
}

// Managed by the window manager (it sets WM_STATE on the client windows it manages).
static int managed(Display *d, Window w) {
    Atom type = None;
    int format;
    unsigned long n, after;
    unsigned char *data = NULL;
    XGetWindowProperty(d, w, a_wm_state, 0, 2, False, AnyPropertyType, &type, &format, &n, &after, &data);
    if (data) XFree(data);
    return type != None;
}

static int named(Display *d, Window w) {
    if (!want_name) return 1;
    char *name = NULL;
    int yes = XFetchName(d, w, &name) && name && strstr(name, want_name);
    if (name) XFree(name);
    return yes;
}

static int takes_ping(Display *d, Window w) {
    Atom *protos = NULL;
    int n = 0, yes = 0;
    if (XGetWMProtocols(d, w, &protos, &n)) {
        for (int i = 0; i < n; i++) yes |= protos[i] == a_ping;
        XFree(protos);
    }
    return yes;
}

// The parent of a process (the program may run its window in a child).
static long parent_pid(long pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    FILE *f = fopen(path, "r");
    if (!f) return -1;
    long ppid = -1;
    if (fscanf(f, "%*d (%*[^)]) %*c %ld", &ppid) != 1) ppid = -1;
    fclose(f);
    return ppid;
}

// A mapped client window (one the window manager manages) of the process, or of a child
// of it, that takes pings; 0 when none.
static Window find_window(Display *d, Window w, long pid) {
    XWindowAttributes at;
    const long wpid = window_pid(d, w);
    if (wpid > 0 && (wpid == pid || parent_pid(wpid) == pid) && XGetWindowAttributes(d, w, &at) &&
        at.map_state == IsViewable && managed(d, w) && named(d, w) && takes_ping(d, w))
        return w;
    Window root, parent, *kids = NULL;
    unsigned int n = 0;
    Window found = 0;
    if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return 0;
    for (unsigned int i = 0; i < n && !found; i++) found = find_window(d, kids[i], pid);
    if (kids) XFree(kids);
    return found;
}

static int ignore_errors(Display *d, XErrorEvent *e) {
    (void)d;
    (void)e;
    return 0;
}

int main(int argc, char **argv) {
    long pid = -1;
    double seconds = 10, interval = 10;
    int wait = 0;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--pid") && i + 1 < argc) pid = atol(argv[++i]);
        else if (!strcmp(argv[i], "--seconds") && i + 1 < argc) seconds = atof(argv[++i]);
        else if (!strcmp(argv[i], "--interval-ms") && i + 1 < argc) interval = atof(argv[++i]);
        else if (!strcmp(argv[i], "--name") && i + 1 < argc) want_name = argv[++i];
        else if (!strcmp(argv[i], "--wait")) wait = 1;
        else {
            fprintf(stderr, "usage: %s --pid PID [--seconds S] [--interval-ms MS] [--name TEXT] [--wait]\n", argv[0]);
            return 2;
        }
    }
    if (pid <= 0) return 2;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_stop;
    sigaction(SIGTERM, &sa, NULL);
    sigaction(SIGINT, &sa, NULL);
    const double t0 = now_ms();
    Display *d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "no display\n");
        return 1;
    }
    XSetErrorHandler(ignore_errors);
    a_pid = XInternAtom(d, "_NET_WM_PID", False);
    a_protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    a_ping = XInternAtom(d, "_NET_WM_PING", False);
    a_wm_state = XInternAtom(d, "WM_STATE", False);
    Window root = DefaultRootWindow(d);
    XSelectInput(d, root, StructureNotifyMask | SubstructureNotifyMask);

    Window w = 0;
    while (!(w = find_window(d, root, pid))) {
        if (now_ms() - t0 > 120e3) {
            fprintf(stderr, "no window of pid %ld takes _NET_WM_PING\n", pid);
            return 1;
        }
        struct timespec ts = {0, 5 * 1000 * 1000};
        nanosleep(&ts, NULL);
    }
    const double mapped = now_ms() - t0;
    fprintf(stderr, "pinging window 0x%lx\n", (unsigned long)w);

    enum { kMax = 1 << 20 };
    static double sent[kMax], answered[kMax];
    long count = 0, got = 0;
    double next = now_ms(), first_answer = -1;
    const double end_at = next + seconds * 1e3;
    const int fd = ConnectionNumber(d);
    for (;;) {
        const double t = now_ms();
        if (t >= next) {
            if ((t >= end_at || stop_asked) && (!wait || first_answer >= 0)) break;
            if (count < kMax) {
                XEvent e;
                memset(&e, 0, sizeof e);
                e.xclient.type = ClientMessage;
                e.xclient.window = w;
                e.xclient.message_type = a_protocols;
                e.xclient.format = 32;
                e.xclient.data.l[0] = (long)a_ping;
                e.xclient.data.l[1] = count + 1;  // the "timestamp" comes back: the ping's number
                e.xclient.data.l[2] = (long)w;
                XSendEvent(d, w, False, NoEventMask, &e);
                XFlush(d);
                sent[count] = t;
                answered[count] = -1;
                count++;
            }
            next += interval;
            if (next < t) next = t + interval;
        }
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type != ClientMessage || e.xclient.message_type != a_protocols ||
                (Atom)e.xclient.data.l[0] != a_ping)
                continue;
            const long k = e.xclient.data.l[1] - 1;
            if (k < 0 || k >= count || answered[k] >= 0) continue;
            const double at = now_ms();
            answered[k] = at;
            got++;
            if (first_answer < 0) {
                first_answer = at - t0;
                if (wait) {
                    printf("mapped_ms=%.0f answers_ms=%.0f\n", mapped, first_answer);
                    fflush(stdout);
                }
            }
            const double waited = at - sent[k];
            if (waited > 50) {
                printf("ping %ld at %.0f ms waited %.0f ms\n", k, sent[k] - sent[0], waited);
                fflush(stdout);
            }
        }
        double left = next - now_ms();
        if (left > 0) {
            fd_set fds;
            FD_ZERO(&fds);
            FD_SET(fd, &fds);
            struct timeval tv = {0, (long)(left * 1000)};
            select(fd + 1, &fds, NULL, NULL, &tv);
        }
    }
    // Late answers: a short grace period, then whatever is unanswered counts to now.
    const double grace_end = now_ms() + 200;
    while (now_ms() < grace_end) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type != ClientMessage || (Atom)e.xclient.data.l[0] != a_ping) continue;
            const long k = e.xclient.data.l[1] - 1;
            if (k >= 0 && k < count && answered[k] < 0) {
                answered[k] = now_ms();
                got++;
            }
        }
        struct timespec ts = {0, 2 * 1000 * 1000};
        nanosleep(&ts, NULL);
    }
    double worst = 0;
    long over = 0;
    const double end = now_ms();
    for (long k = 0; k < count; k++) {
        const double waited = (answered[k] >= 0 ? answered[k] : end) - sent[k];
        if (waited > worst) worst = waited;
        if (waited > 100) over++;
    }
    printf("pings=%ld answered=%ld max_ms=%.0f over_100ms=%ld\n", count, got, worst, over);
    return 0;
}
