/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * libpsnr: the mean luma PSNR of a distorted YUV sequence against its
 * source, and the value of every frame, as the psnr tool measures them.
 *
 * This header is the library's manual. It is C99 and C++; every type is a
 * fixed-width integer, a double, a pointer or a plain struct, so it can be
 * called through an FFI (Python's ctypes, Rust, Go).
 *
 * A sequence is raw YUV (frames of 8-bit samples back to back) or Y4M (an
 * input that starts with "YUV4MPEG2 "). For every frame pair the library
 * sums the squared differences of the compared samples (the luma plane, or
 * in multiplex mode the bytes at odd positions of the whole frame), and
 * turns the sum into the frame's PSNR:
 *
 *     psnr = 20 * log10(255 / sqrt(sse / (width * height)))
 *
 * except that a frame pair with sse 0 (identical compared samples) counts
 * as 0 dB, not infinity. The mean is the arithmetic mean of the frame
 * values, so the frame values a callback receives average to it exactly.
 *
 * Threads: every function is reentrant and may be called from any number
 * of threads at once, each call on its own inputs. The library keeps no
 * state between calls beyond the CPU kernel it chooses on first use; it
 * prints nothing and never exits. A call that measures descriptors compares
 * on helper threads of its own besides the calling one, and has ended them
 * all before it returns.
 *
 * Signals: by default the library reads files by position and installs no
 * signal handler. A caller that allows maps (psnr_options.file_reading)
 * lets the call hold a process-wide SIGBUS handler while it runs, since a
 * mapped page of a file that is cut under the call, or that cannot be
 * read, raises SIGBUS. The handler has SA_ONSTACK; it catches only faults
 * in the call's own maps and passes every other SIGBUS on to the handler it
 * found, called as that handler asked (with SA_SIGINFO or not, with its
 * mask; the default action where there was none), and stays in place for
 * the calls still running. The last call to end puts the earlier handler
 * back, unless the program installed another since: that one stays, and a
 * call that starts while it is installed reads by position. A program whose
 * runtime owns its signals (Go, a JVM without its signal-chaining library)
 * should leave maps off.
 *
 * Compatibility: programs built against version 1.0 keep working with every
 * libpsnr.so.1. Structs that may grow carry their size in their first
 * field: initialize them with their *_INIT macro, and later versions read
 * only the fields that the caller's size covers. Enumerations only gain
 * values.
 */
#ifndef PSNR_PSNR_H
#define PSNR_PSNR_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define PSNR_API __attribute__((visibility("default")))
#else
#define PSNR_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define PSNR_VERSION_MAJOR 1
#define PSNR_VERSION_MINOR 1
#define PSNR_VERSION_PATCH 0

/* The library's version, "1.1.0" for this header: the package's version. */
PSNR_API const char *psnr_version(void);

/* Outcomes. The psnr tool prints, for each, the message in quotes. */
typedef enum psnr_status {
    PSNR_OK = 0,
    /* " Invalid width or height.": width or height is 0, or
     * 3 * width * height exceeds 2147483647, or a Y4M header names another
     * width or height than the geometry. */
    PSNR_INVALID_WIDTH_OR_HEIGHT = 1,
    /* " Invalid YUV format.": a format code above 444 (as a signed 32-bit
     * value), or a Y4M header that is damaged, names a layout other than
     * 8-bit planar 4:2:0, 4:2:2, 4:4:4 or mono, or one that differs from the
     * geometry's, or multiplex with a Y4M input. */
    PSNR_INVALID_FORMAT = 2,
    /* " Not enough memory." */
    PSNR_OUT_OF_MEMORY = 3,
    /* " Error reading sourcefile.": reading the source failed (not its
     * end), or a Y4M frame line of it is damaged, where reading source
     * frame, distorted frame, and so on, in order, meets it first. */
    PSNR_SOURCE_READ_ERROR = 4,
    /* " Error reading decodedfile.": the same for the distorted input. */
    PSNR_DISTORTED_READ_ERROR = 5,
    /* A null pointer where one is required, a negative descriptor, or an
     * options struct whose size or values no version of the library knows. */
    PSNR_INVALID_ARGUMENT = 6
} psnr_status;

/*
 * The frames of both sequences: what the tool's first three arguments and
 * its mode word say. Make it with psnr_make_geometry.
 *
 * format_code: 400, 420, 422 or 444 (4:0:0, 4:2:0, 4:2:2, 4:4:4); any other
 * code up to 444 sizes a raw frame as 420. A raw frame is width * height
 * luma bytes followed by its chroma: nothing for 400, (3 * width * height)
 * / 2 bytes in all for 420, twice the plane for 422, three times for 444.
 * multiplex: 0 for planar frames, whose luma plane is compared; 1 for
 * frames whose luma samples are the bytes at odd positions (packed UYVY).
 */
typedef struct psnr_geometry {
    uint32_t width;
    uint32_t height;
    int32_t format_code;
    int32_t multiplex;
} psnr_geometry;

/*
 * Checks width, height and format code in that order, exactly as the tool
 * does, and fills *geometry. Returns PSNR_OK, PSNR_INVALID_WIDTH_OR_HEIGHT,
 * PSNR_INVALID_FORMAT or PSNR_INVALID_ARGUMENT (geometry is NULL). Any
 * non-zero multiplex means 1.
 */
PSNR_API psnr_status psnr_make_geometry(uint32_t width, uint32_t height, int32_t format_code,
                                        int multiplex, psnr_geometry *geometry);

/* Bytes of one raw frame of the geometry, as psnr_measure_frames reads
 * them; 0 for a geometry that psnr_make_geometry would refuse. */
PSNR_API uint64_t psnr_frame_bytes(const psnr_geometry *geometry);

/*
 * Called once for every compared frame pair, in frame order, never for two
 * frames at once: index counts from 0; sse is the frame's sum of squared
 * differences; samples the number of compared samples; psnr the frame's
 * value in dB, as above.
 *
 * Callbacks run on the thread that called the measuring function, with no
 * lock of the library held; its helper threads go on comparing meanwhile,
 * as far as the frames they may hold ahead allow, so a slow callback slows
 * the call but does not stop its other work. A callback may do whatever the
 * calling thread may, call the library again on other inputs among it, but
 * must not read the descriptors being measured, nor leave by longjmp or a
 * C++ exception.
 */
typedef void (*psnr_frame_callback)(void *user, uint64_t index, uint64_t sse, uint64_t samples,
                                    double psnr);

/* How psnr_measure_fds reads regular files; streams are always read forward. */
typedef enum psnr_file_reading {
    /* Positioned reads (pread): the default. No signal handler. */
    PSNR_READ_BY_POSITION = 0,
    /* Through maps or by positioned reads, whichever costs less on these
     * files: the first units of frames are timed both ways. On a warm file
     * held in large folios maps cost half as much or less. The call holds
     * a SIGBUS handler (see Signals above). The psnr tool reads this way. */
    PSNR_READ_MEASURED = 1,
    /* Always through maps, for tests and benchmarks; the same handler. */
    PSNR_READ_MAPS = 2
} psnr_file_reading;

/* How to measure; NULL options mean PSNR_OPTIONS_INIT. */
typedef struct psnr_options {
    size_t size;                  /* sizeof(psnr_options) */
    psnr_frame_callback on_frame; /* NULL: no per-frame values */
    void *user;                   /* handed to on_frame */
    int32_t threads;              /* at most this many threads, and at most 16; 0: as many as help */
    /* Since 1.1. Wider than its values need, so that this struct is larger
     * than 1.0's on every ABI and a 1.0 caller's struct, which ends before
     * it, is told apart by its size: it gets PSNR_READ_BY_POSITION. */
    int64_t file_reading; /* a psnr_file_reading */
} psnr_options;

#define PSNR_OPTIONS_INIT {sizeof(psnr_options), NULL, NULL, 0, PSNR_READ_BY_POSITION}

/*
 * Measures two open descriptors, read as the psnr tool reads its inputs:
 * regular files from their current offset, which stays as it is, as
 * options->file_reading says; pipes, FIFOs, sockets and terminals forward (named twice, one stream
 * whose frames alternate); raw YUV or Y4M, each input on its own. Whole
 * frame pairs are compared until either input has no whole frame left.
 * Both descriptors stay open.
 *
 * On PSNR_OK, *mean is the mean frame PSNR (0.0 when no pair was compared)
 * and *frame_count the number of pairs; either pointer may be NULL. On
 * any other outcome neither is written; frames already passed to the
 * callback stay valid.
 */
PSNR_API psnr_status psnr_measure_fds(int source_fd, int distorted_fd,
                                      const psnr_geometry *geometry,
                                      const psnr_options *options, double *mean,
                                      uint64_t *frame_count);

/*
 * Measures frame_count frame pairs already in memory, raw frames of
 * psnr_frame_bytes(geometry) bytes back to back at source and distorted,
 * for callers that decode frames themselves. *mean as above; may be NULL.
 */
PSNR_API psnr_status psnr_measure_frames(const uint8_t *source, const uint8_t *distorted,
                                         uint64_t frame_count, const psnr_geometry *geometry,
                                         const psnr_options *options, double *mean);

#ifdef __cplusplus
}
#endif

#endif
