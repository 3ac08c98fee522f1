/* firstpaint: starts a program on the current X display and reports, from outside the
 * process, when its window is first painted, then how much memory the process holds.
 *
 *   firstpaint --title TITLE [--pixel X,Y] [--rgb RRGGBB] [--settle MS] [--timeout MS]
 *              [--hold] [--snapshot FILE.ppm] -- PROGRAM [ARG...]
 *
 * Method. Before the program is started, the root window's substructure is watched, so every
 * top-level window the program maps is seen (MapNotify; no window manager runs, so top-level
 * windows are the root's children). The first mapped window whose _NET_WM_NAME (or WM_NAME)
 * is TITLE gets a DAMAGE object; every DamageNotify (each drawing into the window, including
 * the toolkit's image uploads) makes the helper read one pixel of the window (GetImage, 1x1).
 * The first time that pixel has the colour RRGGBB the window counts as painted, at the time
 * the DamageNotify arrived. Times are CLOCK_MONOTONIC, from just before fork()+execvp(); the
 * resolution is that of the event delivery (well under a millisecond on an idle machine).
 * X and Y are window coordinates; negative ones count from the right and bottom edges.
 *
 * Then, SETTLE milliseconds later, the process's memory is read from /proc/PID/status.
 * One line is printed, key=value pairs separated by blanks:
 *   map_ms first_paint_ms cpu_ms_at_paint rss_kb rss_anon_kb rss_file_kb rss_shmem_kb
 *   hwm_kb threads pid
 * With --snapshot the whole window, as it was when the paint was seen, is written to FILE.ppm
 * (to check that the first paint is the complete window). With --hold the program is left running until standard input reaches its end; otherwise it
 * is ended at once (SIGTERM, SIGKILL after 3 s). Exit status 0, or 1 with a message on
 * standard error when the window did not appear or was not painted within TIMEOUT ms.
 */
#define _GNU_SOURCE
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <dirent.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec * 1e3 + (double)ts.tv_nsec / 1e6;
}

static void usage(void)
{
    fprintf(stderr,
            "usage: firstpaint --title TITLE [--pixel X,Y] [--rgb RRGGBB] "
            "[--settle MS] [--timeout MS] [--hold] [--snapshot FILE.ppm] "
            "-- PROGRAM [ARG...]\n");
    exit(2);
}

static xcb_atom_t intern(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, (uint16_t)strlen(name), name), NULL);
    xcb_atom_t atom = r ? r->atom : XCB_NONE;
    free(r);
    return atom;
}

/* 1 when the window's title is `title`. */
static int has_title(xcb_connection_t *c, xcb_window_t w, const char *title, xcb_atom_t net_name,
                     xcb_atom_t utf8)
{
    const xcb_atom_t names[2] = {net_name, XCB_ATOM_WM_NAME};
    const xcb_atom_t types[2] = {utf8, XCB_ATOM_STRING};
    for (int i = 0; i < 2; ++i) {
        xcb_get_property_reply_t *r =
            xcb_get_property_reply(c, xcb_get_property(c, 0, w, names[i], types[i], 0, 1024), NULL);
        if (r == NULL)
            continue;
        const int len = xcb_get_property_value_length(r);
        const int same = len > 0 && (size_t)len == strlen(title)
            && memcmp(xcb_get_property_value(r), title, (size_t)len) == 0;
        free(r);
        if (same)
            return 1;
    }
    return 0;
}

/* The pixel's colour as 0xRRGGBB, or -1. */
static long read_pixel(xcb_connection_t *c, xcb_window_t w, int x, int y)
{
    xcb_get_image_reply_t *r = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, (int16_t)x, (int16_t)y, 1, 1, ~0u), NULL);
    if (r == NULL)
        return -1;
    long colour = -1;
    if ((r->depth == 24 || r->depth == 32) && xcb_get_image_data_length(r) >= 4) {
        uint32_t p;
        memcpy(&p, xcb_get_image_data(r), 4);
        colour = (long)(p & 0xFFFFFFu);
    }
    free(r);
    return colour;
}

/* The window's contents as a binary PPM file. */
static void snapshot(xcb_connection_t *c, xcb_window_t w, const char *file)
{
    xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), NULL);
    if (g == NULL)
        return;
    const int width = g->width, height = g->height;
    free(g);
    xcb_get_image_reply_t *r =
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0, (uint16_t)width,
                                          (uint16_t)height, ~0u),
                            NULL);
    FILE *f = fopen(file, "wb");
    if (r != NULL && f != NULL && xcb_get_image_data_length(r) >= width * height * 4) {
        fprintf(f, "P6\n%d %d\n255\n", width, height);
        const uint8_t *p = xcb_get_image_data(r);
        for (int k = 0; k < width * height; ++k, p += 4) {
            const uint8_t rgb[3] = {p[2], p[1], p[0]};
            fwrite(rgb, 1, 3, f);
        }
    }
    if (f != NULL)
        fclose(f);
    free(r);
}

/* CPU time of every thread of the process so far, from /proc/PID/task/ * /schedstat (ns). */
static double cpu_ms(pid_t pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/task", (int)pid);
    DIR *dir = opendir(path);
    if (dir == NULL)
        return -1;
    double total = 0;
    struct dirent *e;
    while ((e = readdir(dir)) != NULL) {
        if (e->d_name[0] == '.')
            continue;
        char file[320];
        snprintf(file, sizeof file, "/proc/%d/task/%s/schedstat", (int)pid, e->d_name);
        FILE *f = fopen(file, "r");
        if (f == NULL)
            continue;
        unsigned long long ns = 0;
        if (fscanf(f, "%llu", &ns) == 1)
            total += (double)ns / 1e6;
        fclose(f);
    }
    closedir(dir);
    return total;
}

static long status_kb(const char *status, const char *key)
{
    const char *at = strstr(status, key);
    return at ? strtol(at + strlen(key), NULL, 10) : -1;
}

static void end_child(pid_t pid)
{
    kill(pid, SIGTERM);
    for (int i = 0; i < 300; ++i) {
        if (waitpid(pid, NULL, WNOHANG) == pid)
            return;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, NULL, 0);
}

int main(int argc, char **argv)
{
    const char *title = NULL;
    const char *snapshot_file = NULL;
    int px = -7, py = -5;
    long rgb = 0xC0C0C0;
    int settle = 1000, timeout = 20000, hold = 0;
    int i = 1;
    for (; i < argc; ++i) {
        if (strcmp(argv[i], "--") == 0) {
            ++i;
            break;
        }
        if (strcmp(argv[i], "--hold") == 0) {
            hold = 1;
            continue;
        }
        if (i + 1 >= argc)
            usage();
        if (strcmp(argv[i], "--title") == 0)
            title = argv[++i];
        else if (strcmp(argv[i], "--pixel") == 0) {
            if (sscanf(argv[++i], "%d,%d", &px, &py) != 2)
                usage();
        } else if (strcmp(argv[i], "--rgb") == 0)
            rgb = strtol(argv[++i], NULL, 16);
        else if (strcmp(argv[i], "--snapshot") == 0)
            snapshot_file = argv[++i];
        else if (strcmp(argv[i], "--settle") == 0)
            settle = atoi(argv[++i]);
        else if (strcmp(argv[i], "--timeout") == 0)
            timeout = atoi(argv[++i]);
        else
            usage();
    }
    if (title == NULL || i >= argc)
        usage();
    char **program = argv + i;

    int screen_number = 0;
    xcb_connection_t *c = xcb_connect(NULL, &screen_number);
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "firstpaint: cannot open the display\n");
        return 1;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int s = 0; s < screen_number; ++s)
        xcb_screen_next(&it);
    const xcb_window_t root = it.data->root;

    const xcb_query_extension_reply_t *damage_ext = xcb_get_extension_data(c, &xcb_damage_id);
    if (damage_ext == NULL || !damage_ext->present) {
        fprintf(stderr, "firstpaint: the display has no DAMAGE extension\n");
        return 1;
    }
    free(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), NULL));
    const xcb_atom_t net_name = intern(c, "_NET_WM_NAME");
    const xcb_atom_t utf8 = intern(c, "UTF8_STRING");

    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), NULL)); /* in effect now */

    const double t0 = now_ms();
    const pid_t pid = fork();
    if (pid < 0) {
        perror("firstpaint: fork");
        return 1;
    }
    if (pid == 0) {
        close(xcb_get_file_descriptor(c));
        execvp(program[0], program);
        fprintf(stderr, "firstpaint: cannot run %s: %s\n", program[0], strerror(errno));
        _exit(127);
    }

    xcb_window_t target = XCB_NONE;
    xcb_damage_damage_t damage = XCB_NONE;
    int wx = 0, wy = 0;
    double t_map = -1, t_paint = -1;
    struct pollfd pfd = {xcb_get_file_descriptor(c), POLLIN, 0};
    while (t_paint < 0) {
        if (now_ms() - t0 > timeout) {
            fprintf(stderr, "firstpaint: no %s within %d ms\n",
                    target == XCB_NONE ? "window" : "paint", timeout);
            end_child(pid);
            return 1;
        }
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            fprintf(stderr, "firstpaint: the program ended before its window was painted\n");
            return 1;
        }
        poll(&pfd, 1, 10);
        xcb_generic_event_t *ev;
        while (t_paint < 0 && (ev = xcb_poll_for_event(c)) != NULL) {
            const double t_ev = now_ms();
            const int type = ev->response_type & 0x7F;
            if (type == XCB_MAP_NOTIFY && target == XCB_NONE) {
                const xcb_map_notify_event_t *map = (const xcb_map_notify_event_t *)ev;
                if (!map->override_redirect && has_title(c, map->window, title, net_name, utf8)) {
                    target = map->window;
                    t_map = t_ev;
                    xcb_get_geometry_reply_t *g =
                        xcb_get_geometry_reply(c, xcb_get_geometry(c, target), NULL);
                    if (g != NULL) {
                        wx = px >= 0 ? px : g->width + px;
                        wy = py >= 0 ? py : g->height + py;
                        free(g);
                    }
                    damage = xcb_generate_id(c);
                    xcb_damage_create(c, damage, target, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                    if (read_pixel(c, target, wx, wy) == rgb)
                        t_paint = now_ms();
                }
            } else if (type == damage_ext->first_event + XCB_DAMAGE_NOTIFY
                       && ((xcb_damage_notify_event_t *)ev)->drawable == target) {
                xcb_damage_subtract(c, damage, XCB_NONE, XCB_NONE);
                if (read_pixel(c, target, wx, wy) == rgb)
                    t_paint = t_ev;
            }
            free(ev);
        }
    }
    const double cpu_at_paint = cpu_ms(pid);
    if (snapshot_file != NULL)
        snapshot(c, target, snapshot_file);
    xcb_damage_destroy(c, damage);
    xcb_flush(c);

    usleep((useconds_t)settle * 1000);
    char path[64], status[8192] = "";
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE *f = fopen(path, "r");
    if (f != NULL) {
        status[fread(status, 1, sizeof status - 1, f)] = '\0';
        fclose(f);
    }
    printf("map_ms=%.2f first_paint_ms=%.2f cpu_ms_at_paint=%.1f rss_kb=%ld rss_anon_kb=%ld "
           "rss_file_kb=%ld rss_shmem_kb=%ld hwm_kb=%ld threads=%ld pid=%d\n",
           t_map - t0, t_paint - t0, cpu_at_paint, status_kb(status, "VmRSS:"),
           status_kb(status, "RssAnon:"), status_kb(status, "RssFile:"),
           status_kb(status, "RssShmem:"), status_kb(status, "VmHWM:"),
           status_kb(status, "Threads:"), (int)pid);
    fflush(stdout);
    if (hold) {
        char buffer[256];
        while (read(0, buffer, sizeof buffer) > 0) {
        }
    }
    end_child(pid);
    xcb_disconnect(c);
    return 0;
}
