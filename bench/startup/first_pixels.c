// Waits for the first frame on an X screen that shows a given colour in at least a given
// number of pixels, and prints the wall-clock time it was seen (ms since the epoch, with
// microseconds). It grabs a region of the screen (by default the middle: half its width and
// height, where both browsers centre the interface) whenever the X server reports damage, at
// most every 10 ms so that the watcher does not compete with the browser it measures, and every
// 20 ms in case a drawing path reports none.
//
//   velmo_bench_first_pixels RRGGBB MIN_PIXELS TIMEOUT_MS [LEFT TOP WIDTH HEIGHT]
//
// Prints "watching" once subscribed (start the program under test only after that line), then
// "seen <ms> <pixels>" and exits 0, or exits 1 after the timeout.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

static double wall_ms(void) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return (double)now.tv_sec * 1000.0 + (double)now.tv_nsec / 1e6;
}

static double monotonic_ms(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec * 1000.0 + (double)now.tv_nsec / 1e6;
}

static long count_colour(const XImage* image, unsigned long wanted) {
    long count = 0;
    for (int y = 0; y < image->height; ++y) {
        const unsigned int* row =
            (const unsigned int*)(image->data + (long)y * image->bytes_per_line);
        for (int x = 0; x < image->width; ++x) {
            count += (row[x] & 0xffffffu) == wanted;
        }
    }
    return count;
}

int main(int argc, char** argv) {
    if (argc != 4 && argc != 8) {
        fprintf(stderr, "usage: %s RRGGBB MIN_PIXELS TIMEOUT_MS [LEFT TOP WIDTH HEIGHT]\n",
                argv[0]);
        return 2;
    }
    unsigned long wanted = strtoul(argv[1], NULL, 16);
    long min_pixels = strtol(argv[2], NULL, 10);
    double deadline = monotonic_ms() + strtod(argv[3], NULL);

    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "cannot open the display\n");
        return 2;
    }
    int screen = DefaultScreen(display);
    Window root = RootWindow(display, screen);
    int width = DisplayWidth(display, screen);
    int height = DisplayHeight(display, screen);
    if (DefaultDepth(display, screen) != 24 || !XShmQueryExtension(display)) {
        fprintf(stderr, "needs a 24-bit screen and the MIT-SHM extension\n");
        return 2;
    }
    int damage_event = 0;
    int damage_error = 0;
    if (!XDamageQueryExtension(display, &damage_event, &damage_error)) {
        fprintf(stderr, "needs the DAMAGE extension\n");
        return 2;
    }
    int left = width / 4;
    int top = height / 4;
    width /= 2;
    height /= 2;
    if (argc == 8) {
        left = atoi(argv[4]);
        top = atoi(argv[5]);
        const int screen_width = DisplayWidth(display, screen);
        const int screen_height = DisplayHeight(display, screen);
        width = atoi(argv[6]);
        height = atoi(argv[7]);
        if (left < 0 || top < 0 || width < 1 || height < 1 || left + width > screen_width ||
            top + height > screen_height) {
            fprintf(stderr, "the region must lie on the screen\n");
            return 2;
        }
    }
    XShmSegmentInfo segment;
    XImage* image = XShmCreateImage(display, DefaultVisual(display, screen), 24, ZPixmap, NULL,
                                    &segment, (unsigned)width, (unsigned)height);
    segment.shmid =
        shmget(IPC_PRIVATE, (size_t)image->bytes_per_line * (size_t)height, IPC_CREAT | 0600);
    segment.shmaddr = image->data = shmat(segment.shmid, NULL, 0);
    segment.readOnly = False;
    XShmAttach(display, &segment);
    shmctl(segment.shmid, IPC_RMID, NULL);
    if (image->bits_per_pixel != 32) {
        fprintf(stderr, "needs 32 bits per pixel\n");
        return 2;
    }
    Damage damage = XDamageCreate(display, root, XDamageReportNonEmpty);
    XSync(display, False);
    printf("watching\n");
    fflush(stdout);

    int result = 1;
    struct pollfd connection = {ConnectionNumber(display), POLLIN, 0};
    while (monotonic_ms() < deadline) {
        poll(&connection, 1, 20);
        struct timespec pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, NULL);
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
        }
        XDamageSubtract(display, damage, None, None);
        double grabbed_at = wall_ms();
        XShmGetImage(display, root, image, left, top, AllPlanes);
        long seen = count_colour(image, wanted);
        if (seen >= min_pixels) {
            printf("seen %.3f %ld\n", grabbed_at, seen);
            result = 0;
            break;
        }
    }
    fflush(stdout);
    XShmDetach(display, &segment);
    shmdt(segment.shmaddr);
    XCloseDisplay(display);
    return result;
}
