/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * libpsnr: the PSNR of a distorted YUV sequence against its source: the
 * mean luma value and every frame's, as the psnr tool measures them, and
 * since 1.1 every plane at any bit depth from 8 to 16, from descriptors or
 * from frames in memory.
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
#define PSNR_VERSION_MINOR 2
#define PSNR_VERSION_PATCH 0

/* The library's version, "1.2.0" for this header: the package's version. */
PSNR_API const char* psnr_version(void);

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
    PSNR_INVALID_ARGUMENT = 6,
    /* Since 1.1: no format was given, and neither input has a Y4M header
     * to tell one. */
    PSNR_FORMAT_UNKNOWN = 7,
    /* Since 1.2: the caller asked the call to end (psnr_options.stop). */
    PSNR_STOPPED = 8,
    /* Since 1.2: the crop window (psnr_options.crop_*) does not lie within
     * the frames, or starts on a column or row without chroma of its own. */
    PSNR_INVALID_CROP = 9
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
                                        int multiplex, psnr_geometry* geometry);

/* Bytes of one raw frame of the geometry, as psnr_measure_frames reads
 * them; 0 for a geometry that psnr_make_geometry would refuse. */
PSNR_API uint64_t psnr_frame_bytes(const psnr_geometry* geometry);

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
typedef void (*psnr_frame_callback)(void* user, uint64_t index, uint64_t sse, uint64_t samples,
                                    double psnr);

/* Since 1.1: which planes are measured. */
typedef enum psnr_planes {
    PSNR_PLANES_Y = 0,  /* luma alone */
    PSNR_PLANES_YUV = 1 /* Y, U and V, where the layout has chroma */
} psnr_planes;

/*
 * Since 1.1: how a plane whose samples are all identical (its sum of
 * squared differences 0) counts.
 */
typedef enum psnr_identical {
    PSNR_IDENTICAL_ZERO = 0,     /* 0 dB, as the psnr tool counts it: it pulls a mean down */
    PSNR_IDENTICAL_INFINITE = 1, /* infinity, as ffmpeg prints it: a mean is then infinite */
    PSNR_IDENTICAL_CAPPED = 2,   /* identical_cap dB, which also caps every other value */
    /* Since 1.2, PSNR_OPTIONS_INIT's: as options->convention says. */
    PSNR_IDENTICAL_CONVENTION = 3
} psnr_identical;

/*
 * Since 1.2: whose figures a run gives. Each fixes the peak (where
 * options->peak is 0), the value of a plane with no error (where
 * options->identical is PSNR_IDENTICAL_CONVENTION) and the run's figures
 * that psnr_summary_figure gives under the convention's own names. b is
 * the bit depth; a frame's plane value is 10 * log10(peak^2 * n / sse) for
 * its n samples and sum sse.
 * - zero: 1.1's rule: peak 2^b - 1, an identical plane 0 dB.
 * - ffmpeg, as ffmpeg's psnr filter logs: peak 2^b - 1, an identical plane
 *   infinite. "ffmpeg.y", ".u", ".v": each plane's value of the mean of the
 *   frames' MSE (the summary's y.global); "ffmpeg.average": that of the
 *   mean of the frames' mse_avg, their planes' MSE weighted by samples
 *   (all.global); "ffmpeg.min", "ffmpeg.max": of the frames' psnr_avg, the
 *   value of mse_avg (all.min, all.max).
 * - x264, as x264 and x265 print: peak 2^b - 1; a value is capped at 100
 *   dB (an MSE of at most 1e-10 * peak^2), which an identical plane gets.
 *   "x264.y", ".u", ".v": the mean of frame values ("Mean"); "x264.avg":
 *   the mean over frames of the three planes' pooled value ("Avg");
 *   "x264.global": the value of the error pooled over every sample of every
 *   frame ("Global").
 * - libvmaf, as libvmaf's psnr feature: peak 2^b - 1; values capped at 6 * b
 *   + 12 dB (60 at 8 bits, 72 at 10), which an identical plane gets.
 *   "libvmaf.psnr_y.min", ".max", ".mean", ".harmonic_mean", the same for
 *   psnr_cb and psnr_cr; the harmonic mean is N / sum(1 / (x + 1)) - 1.
 * - aom-ctc, as AOM's common test conditions configure libvmaf: peak 255 *
 *   2^(b - 8) (1020 at 10 bits); an identical plane of a frame
 *   ceil(10 * log10(2 * peak^2 * m)) dB, m its samples counted with a halved
 *   dimension rounded down (which every other value stays below).
 *   "aom-ctc.apsnr_y", "_cb", "_cr": 10 * log10(peak^2 * N / SSE) over the
 *   run, N its samples as stored, capped at ceil(10 * log10(2 * peak^2 *
 *   N)); "aom-ctc.overall": (14 * Y + U + V) / 16 of the planes' means.
 * - jvet, as the reference encoders of ITU-T and ISO video codecs report:
 *   peak 255 * 2^(b - 8); an identical plane 999.99 dB. "jvet.y", ".u",
 *   ".v": the mean of frame values; "jvet.yuv": the mean of the frames'
 *   values of their planes' MSE weighted by samples (4:1:1 for 4:2:0);
 *   "jvet.mse_y", "_u", "_v", "_yuv": the same from the MSE pooled over the
 *   run.
 */
typedef enum psnr_convention {
    PSNR_CONVENTION_ZERO = 0,
    PSNR_CONVENTION_FFMPEG = 1,
    PSNR_CONVENTION_X264 = 2,
    PSNR_CONVENTION_LIBVMAF = 3,
    PSNR_CONVENTION_AOM_CTC = 4,
    PSNR_CONVENTION_JVET = 5
} psnr_convention;

/* Since 1.1: one plane of one frame pair, or of every measured plane pooled. */
typedef struct psnr_plane_values {
    uint64_t sse;     /* sum of squared differences */
    uint64_t samples; /* compared in each frame */
    double psnr;      /* 20 * log10(peak / sqrt(sse / samples)), or as psnr_identical says */
} psnr_plane_values;

/* Since 1.1: a frame pair's values; u and v are all 0 where only Y is measured. */
typedef struct psnr_frame_values {
    uint64_t index; /* from 0: the distorted input's frame */
    psnr_plane_values y, u, v;
    psnr_plane_values all; /* every measured sample pooled */
    /* Since 1.2: the source frame it was compared with, from 0; the same as
     * index unless options skip or align frames. psnr_session_add writes
     * only the fields before it, as a 1.1 caller's struct ends there. */
    uint64_t source_frame;
} psnr_frame_values;

typedef void (*psnr_frame_values_callback)(void* user, const psnr_frame_values* values);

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
    void* user;                   /* handed to on_frame */
    int32_t threads; /* at most this many threads, and at most 16; 0: as many as help */
    /*
     * Since 1.1; a 1.0 caller's struct ends before these, and gets the
     * value after "1.0:". file_reading is wider than its values need, so
     * that this struct is larger than 1.0's on every ABI.
     */
    int64_t file_reading; /* a psnr_file_reading; 1.0: PSNR_READ_BY_POSITION */
    /* Read only by the functions that take a psnr_format (the 1.0 ones
     * measure as the tool does): */
    int32_t planes;       /* PSNR_PLANES_Y or PSNR_PLANES_YUV; 1.0: PSNR_PLANES_Y */
    int32_t identical;    /* a psnr_identical; 1.0: PSNR_IDENTICAL_ZERO; 1.1: as set */
    double identical_cap; /* dB above 0, for PSNR_IDENTICAL_CAPPED; 1.0: unused */
    double peak;          /* a sample's peak; 0 (1.0's too): the convention's */
    /* Every frame's values, all planes, as on_frame's rules say; NULL (1.0's
     * too): none. */
    psnr_frame_values_callback on_frame_values;
    /*
     * Since 1.2; a 1.1 caller's struct ends before it. NULL, or a flag the
     * caller sets to non-zero, from any thread or from a signal handler, to
     * end a call of psnr_measure_fds or psnr_measure_format_fds soon after
     * (within about a tenth of a second, even while it waits on a stream
     * that stalls or never ends), with PSNR_STOPPED. The frames already
     * passed to a callback stay valid.
     */
    const int32_t* stop;
    /*
     * Since 1.2, read by the functions that take a psnr_format: the window
     * of every frame that is compared, crop_width x crop_height samples
     * from column crop_x, row crop_y (a 1920x1088 coded frame's 1920x1080
     * picture); a crop_width of 0: the whole frame. Subsampled chroma is
     * compared over the columns and rows it has in the window, which must
     * start on an even column where chroma is halved across (and on an
     * even row where halved down), and keep whole pairs of a packed frame.
     */
    uint32_t crop_width;
    uint32_t crop_height;
    uint32_t crop_x;
    uint32_t crop_y;
    /*
     * Since 1.2, read by the functions that take a psnr_format and by
     * psnr_session_push: which source frame each distorted frame is compared
     * with. skip_source and skip_distorted frames at the start of each input
     * are left out; at most `frames` pairs are compared (0: all). With an
     * align window above 0, the pairing also follows an encode that starts
     * up to align frames later or earlier than the source, drops source
     * frames or repeats one, found by least luma error:
     * - the leading offset whose pairs of the first align + 1 frames of each
     *   input have the least mean error, where that is at most half the
     *   in-order pairs' error;
     * - later, only where a pair's luma error is more than twice the median
     *   of the last 8 pairs', the source frame paired last (a repeat) or one
     *   of the next align frames (drops), where its error is at most half the
     *   in-order pair's.
     * So a static scene keeps the in-order pairing, as does a distorted frame
     * unlike every frame near it (a scene cut, a damaged frame). The search
     * cannot find a frame moved later than an earlier one (pairs stay in
     * order), a change of offset by more than align frames at once, a drop
     * or repeat within a static scene (no pairing errs less), or a distorted
     * frame with no source frame in the middle of the run (it is compared
     * in order). Up to 2 * align + 3 frames are held, each the size of
     * psnr_format_frame_bytes, and (align + 1)^2 luma pairs compared at the
     * start.
     */
    uint32_t align;
    uint64_t skip_source;
    uint64_t skip_distorted;
    uint64_t frames;
    /* Since 1.2: a psnr_convention; a 1.1 caller's: PSNR_CONVENTION_ZERO. */
    int32_t convention;
} psnr_options;

#define PSNR_OPTIONS_INIT                                                            \
    {                                                                                \
        sizeof(psnr_options), NULL, NULL, 0, PSNR_READ_BY_POSITION, PSNR_PLANES_Y,   \
            PSNR_IDENTICAL_CONVENTION, 0.0, 0.0, NULL, NULL, 0, 0, 0, 0, 0, 0, 0, 0, \
            PSNR_CONVENTION_ZERO                                                     \
    }

/*
 * Measures two open descriptors, read as the psnr tool reads its inputs:
 * regular files from their current offset, which stays as it is, as
 * options->file_reading says, and followed as they grow; pipes, FIFOs,
 * sockets and terminals forward (named twice, one stream whose frames
 * alternate); raw YUV or Y4M, each input on its own. Whole frame pairs are
 * compared until either input has no whole frame left. Both descriptors
 * stay open.
 *
 * On PSNR_OK, *mean is the mean frame PSNR (0.0 when no pair was compared)
 * and *frame_count the number of pairs; either pointer may be NULL. On
 * any other outcome neither is written; frames already passed to the
 * callback stay valid.
 */
PSNR_API psnr_status psnr_measure_fds(int source_fd, int distorted_fd,
                                      const psnr_geometry* geometry, const psnr_options* options,
                                      double* mean, uint64_t* frame_count);

/*
 * Measures frame_count frame pairs already in memory, raw frames of
 * psnr_frame_bytes(geometry) bytes back to back at source and distorted,
 * for callers that decode frames themselves. *mean as above; may be NULL.
 */
PSNR_API psnr_status psnr_measure_frames(const uint8_t* source, const uint8_t* distorted,
                                         uint64_t frame_count, const psnr_geometry* geometry,
                                         const psnr_options* options, double* mean);

/* ---- Since 1.1: every plane, every bit depth, frames from memory ---- */

/*
 * How the samples of a frame lie, as ffmpeg lays out raw video: planar Y,
 * then U and V subsampled by the layout (sizes rounded up: a 5 x 3 4:2:0
 * frame has 3 x 2 chroma planes), Y alone, semi-planar (Y, then U and V
 * samples in turn), or packed U Y V Y or Y U Y V bytes (8-bit, even
 * widths). They measure as the planar form of the same picture. Samples of 9 to 16 bits are 16-bit
 * little-endian words. A sample above 2^bit_depth - 1 is the input's fault: it is compared as the
 * 16-bit value it holds, as ffmpeg compares it, against the peak all the
 * same, so that its frame can even come out below 0 dB.
 */
typedef enum psnr_layout {
    PSNR_LAYOUT_GRAY = 400,  /* gray, gray10le, ... */
    PSNR_LAYOUT_420 = 420,   /* yuv420p, yuv420p10le, ... */
    PSNR_LAYOUT_422 = 422,   /* yuv422p, ... */
    PSNR_LAYOUT_444 = 444,   /* yuv444p, ... */
    PSNR_LAYOUT_UYVY = 1422, /* uyvy422: the odd bytes luma, the even ones U and V in turn */
    /* Since 1.2, as hardware decoders write frames: */
    PSNR_LAYOUT_NV12 = 1420, /* nv12, p010le, p012le, p016le: 4:2:0, a luma plane, then one
                              * plane of U and V in turn; p010le and p012le hold a sample in a
                              * word's high bits, and are measured as the sample alone */
    PSNR_LAYOUT_NV21 = 2420, /* nv21: as nv12 with V first; 8-bit */
    PSNR_LAYOUT_YUYV = 2422  /* yuyv422: the even bytes luma, the odd ones U and V in turn */
} psnr_layout;

typedef struct psnr_format {
    uint32_t width;
    uint32_t height;
    int32_t layout;    /* a psnr_layout */
    int32_t bit_depth; /* 8 to 16 */
} psnr_format;

/*
 * Fills *format from ffmpeg's name of a pixel format ("yuv420p",
 * "yuv422p10le", "gray12le", "uyvy422", the full-range "yuvj420p" family;
 * since 1.2 "nv12", "nv21", "p010le", "p012le", "p016le", "yuyv422")
 * and a size. PSNR_INVALID_FORMAT for any other name (big-endian ones among
 * them), PSNR_INVALID_WIDTH_OR_HEIGHT for a width or height of 0, a frame
 * over 2147483647 bytes or an odd width of packed frames, PSNR_INVALID_ARGUMENT for
 * a null pointer.
 */
PSNR_API psnr_status psnr_format_from_name(const char* name, uint32_t width, uint32_t height,
                                           psnr_format* format);

/* ffmpeg's name of the format's layout and depth, as snprintf writes it
 * into name: the length it needs; 0 for a format no name fits. */
PSNR_API size_t psnr_format_name(const psnr_format* format, char* name, size_t capacity);

/* Bytes of one raw frame of the format, its planes back to back; 0 for a
 * format psnr_format_from_name would refuse. */
PSNR_API uint64_t psnr_format_frame_bytes(const psnr_format* format);

/* A run's values of one plane, or of every measured sample pooled. */
typedef struct psnr_plane_summary {
    double mean;   /* of the frame values, as the psnr tool pools them */
    double global; /* of the squared error pooled over the run, as x264's "Global" */
    double min;
    double max;
} psnr_plane_summary;

/* Since 1.2: a run's statistics of one plane's frame values, or of every
 * measured sample pooled. */
typedef struct psnr_plane_statistics {
    uint64_t min_frame;        /* the distorted input's frame where min first lies */
    uint64_t max_frame;        /* and where max first lies */
    uint64_t identical_frames; /* frames with no difference in it */
    double stddev;             /* of the population; nan where a value is infinite */
    double harmonic_mean;      /* N / sum(1 / (x + 1)) - 1, as libvmaf pools */
    /* The 1st, 5th, 50th, 95th and 99th percentiles, as numpy's percentile
     * gives them by default: linear between the values about rank
     * (N - 1) * q / 100 of the sorted values, except that between a finite
     * value and infinity it is infinity (numpy: nan). */
    double p1, p5, p50, p95, p99;
} psnr_plane_statistics;

/* What an input held, read to its end. */
typedef struct psnr_input_end {
    uint64_t whole_frames;   /* frames it holds whole */
    uint64_t trailing_bytes; /* of a partial frame after them */
    char y4m_header[256];    /* its Y4M header line, cut short if longer; "" for raw YUV */
} psnr_input_end;

/* A run's summary; the fields of a size the caller gives are filled. */
typedef struct psnr_summary {
    size_t size;        /* sizeof(psnr_summary) */
    uint64_t frames;    /* frame pairs compared */
    int32_t planes;     /* measured: 1 or 3 */
    psnr_format format; /* measured: as given, or as a Y4M header said */
    psnr_plane_summary y, u, v, all;
    double weighted; /* (6 * y.mean + u.mean + v.mean) / 8 with 3 planes, else 0 */
    /* psnr_measure_format_fds: the input whose Y4M header was refused (1 the
     * source, 2 the distorted input; 0 none), and both inputs' ends. */
    int32_t refused_input;
    psnr_input_end source, distorted;
    /* Since 1.2; a 1.1 caller's struct ends before these. */
    double tool_mean; /* the psnr tool's figure: the mean of the frames' luma values with
                         identical planes at 0 dB and no cap, at the run's peak */
    /* What the align option found: how many frames the distorted input
     * starts later than the source (negative: earlier), the source frames
     * left out between pairs, the distorted frames compared with the source
     * frame before them too, and the distorted frames at the start with no
     * partner, which are in no figure. */
    int64_t offset;
    uint64_t dropped_frames;
    uint64_t repeating_frames;
    uint64_t unpaired_frames;
    int32_t convention; /* the run's psnr_convention */
    double ctc_overall; /* (14 * y.mean + u.mean + v.mean) / 16 with 3 planes, else 0 */
    psnr_plane_statistics y_statistics, u_statistics, v_statistics, all_statistics;
} psnr_summary;

#define PSNR_SUMMARY_INIT                                                                          \
    {                                                                                              \
        sizeof(psnr_summary), 0, 0, {0, 0, 0, 0}, {0.0, 0.0, 0.0, 0.0}, {0.0, 0.0, 0.0, 0.0},      \
            {0.0, 0.0, 0.0, 0.0}, {0.0, 0.0, 0.0, 0.0}, 0.0, 0, {0, 0, ""}, {0, 0, ""}, 0.0, 0, 0, \
            0, 0, 0, 0.0, {0, 0, 0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},                            \
            {0, 0, 0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},                                          \
            {0, 0, 0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},                                          \
        {                                                                                          \
            0, 0, 0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0                                             \
        }                                                                                          \
    }

/*
 * Measures two open descriptors as psnr_measure_fds does, every plane
 * options->planes asks for, in format (NULL: the format of the first Y4M
 * header, which then holds for both inputs; a raw input then needs the other
 * to be Y4M). A Y4M input's header must name the format's size and layout
 * (C420p10, C422p12, C444p16, Cmono16, ...; packed frames have no Y4M form).
 * Each frame's values go to options->on_frame_values, on the calling thread.
 * Once the comparison ends, both inputs are read to their ends, a stream
 * waited for, to tell how many frames each holds.
 *
 * *summary, which may be NULL, is filled on PSNR_OK; on a Y4M refusal its
 * refused_input and the inputs' headers are; its format is where it is
 * known.
 */
PSNR_API psnr_status psnr_measure_format_fds(int source_fd, int distorted_fd,
                                             const psnr_format* format, const psnr_options* options,
                                             psnr_summary* summary);

/*
 * Frames from memory, such as a decoder's: a session takes one frame pair
 * per call, each plane where it lies, and gives its values at once and the
 * run's summary at any time. Sessions share nothing: any number may be open
 * at once, in any threads, each used by one thread at a time.
 */
typedef struct psnr_session psnr_session;

/* One plane as it lies in memory: its first row at data, a row at every
 * stride bytes (negative for rows bottom up), a row's samples at every step
 * bytes (0: side by side), read only for the plane's width and height. A
 * semi-planar frame's U and V lie in the second plane, its step the one
 * from a U V pair to the next. */
typedef struct psnr_plane {
    const void* data;
    ptrdiff_t stride;
    ptrdiff_t step;
} psnr_plane;

/* Opens a session for frames of format, measured as options say (threads
 * and file_reading unused, on_frame_values called by psnr_session_push
 * alone). */
PSNR_API psnr_status psnr_session_open(const psnr_format* format, const psnr_options* options,
                                       psnr_session** session);

/*
 * Compares one frame pair: Y, U and V planes of each (the packed layout and
 * gray use only the first; planes not measured are not read), without a
 * copy. *values, which may be NULL, gets the pair's values.
 */
PSNR_API psnr_status psnr_session_add(psnr_session* session, const psnr_plane source[3],
                                      const psnr_plane distorted[3], psnr_frame_values* values);

/*
 * Since 1.2: one input's next frame (input 0 the source, 1 the distorted
 * input), its planes as psnr_session_add takes them, or NULL where that
 * input has ended; frames are paired as the options' skip_source,
 * skip_distorted, frames and align say. The frame is copied (the planes
 * measured, whole), and every pair whose partners are known goes to
 * options->on_frame_values, in the distorted input's order. Push the
 * inputs' frames in turn: frames of one input pushed ahead of the other's
 * are held. A session is either pushed or added to, not both.
 */
PSNR_API psnr_status psnr_session_push(psnr_session* session, int input,
                                       const psnr_plane planes[3]);

/* The summary of the pairs added so far; the inputs' ends stay 0. */
PSNR_API psnr_status psnr_session_summary(const psnr_session* session, psnr_summary* summary);

PSNR_API void psnr_session_close(psnr_session* session);

/* ---- Since 1.2: the words, names and texts every front end shares ---- */

/*
 * A short text of an outcome, in lower case with no end stop, such as "not
 * enough memory"; front ends put the input's name before a read error's.
 * Never NULL: an outcome no version has gives "unknown outcome".
 */
PSNR_API const char* psnr_status_text(psnr_status status);

/*
 * Why a Y4M header was refused, once psnr_measure_format_fds gave
 * PSNR_INVALID_WIDTH_OR_HEIGHT or PSNR_INVALID_FORMAT with the summary's
 * refused_input set: "NAME: Y4M header '...' does not match the source's
 * header", or the size and pixel format given (given; NULL where none
 * was), or names frames that cannot be read. The inputs' names are the
 * caller's. As snprintf writes it into text: the length it needs; 0 where
 * no header was refused.
 */
PSNR_API size_t psnr_refusal_text(const psnr_summary* summary, const psnr_format* given,
                                  const char* source_name, const char* distorted_name, char* text,
                                  size_t capacity);

/*
 * What a run's summary says that a user would want to know, the index-th
 * from 0: that an input was cut during the run ("NAME was cut during the
 * run: it holds 50 whole frames now, 172 were compared"), that an input
 * ends inside a frame ("NAME ends 5 bytes into a
 * frame"), that the inputs hold different numbers of whole frames
 * ("SOURCE holds 3 whole frames, DISTORTED 2"), that no frame pair was
 * compared ("no whole frame pair to compare"). As snprintf writes it into
 * text: the length it needs; 0 past the last.
 */
PSNR_API size_t psnr_summary_doubt(const psnr_summary* summary, size_t index,
                                   const char* source_name, const char* distorted_name, char* text,
                                   size_t capacity);

/*
 * What aligning a run's frames found, in one line, for standard error:
 * "aligned: DISTORTED starts 3 frames later than SOURCE; DISTORTED drops 2
 * frames of SOURCE; DISTORTED repeats 1 frame". As snprintf writes it into
 * text: the length it needs; 0 where nothing was found.
 */
PSNR_API size_t psnr_alignment_text(const psnr_summary* summary, const char* source_name,
                                    const char* distorted_name, char* text, size_t capacity);

/*
 * Sets one option from its words, as psnr-report's command line and the
 * Python module's keywords name them:
 *   "planes"     "y" or "yuv"
 *   "identical"  "zero", "inf" or "cap:DB", DB a finite number above 0
 *   "peak"       a finite number above 0, as strtod reads it in the C locale
 *   "threads"    a whole decimal number; 0 for as many as help, and any
 *                number above 16 means 16
 *   "crop"       "WxH" or "WxH+X+Y" in decimal digits, W and H above 0;
 *                "none" for the whole frame
 *   "skip_source", "skip_distorted", "frames"
 *                a whole decimal number
 *   "align"      "off", "auto" (a window of 5 frames) or "auto=K", K a
 *                whole decimal number from 1 to 1000
 *   "convention" "zero", "ffmpeg", "x264", "libvmaf", "aom-ctc" or "jvet"
 *                (see psnr_convention); the peak and identical options
 *                still say their own where they are set
 * PSNR_INVALID_ARGUMENT for a null pointer, a name no version has or a
 * value the name cannot take; *options is then as it was.
 */
PSNR_API psnr_status psnr_set_option(psnr_options* options, const char* name, const char* value);

/*
 * A format from its words: size "WxH" in decimal digits (each from 1 to
 * 4294967295) and ffmpeg's name of the pixel format, checked as
 * psnr_format_from_name checks them. PSNR_INVALID_WIDTH_OR_HEIGHT for a size
 * that is not such words.
 */
PSNR_API psnr_status psnr_format_from_words(const char* size, const char* pixel_format,
                                            psnr_format* format);

/*
 * Opens an input for measuring and returns its descriptor, or a negative
 * errno: -EISDIR for a directory, -EBADF for standard input where it is
 * closed. With dash_reads_standard_input, "-" is a descriptor of standard
 * input. The descriptor is never 0, 1 or 2, so that an input opened while
 * one of those is closed can never be taken for a standard stream, and is
 * closed on exec; the caller closes it.
 */
PSNR_API int psnr_open_input(const char* path, int dash_reads_standard_input);

/*
 * The run's figures by name, so that a front end writes every figure a
 * summary holds, later ones too, without naming each: "frames", then per
 * plane "y.mean", "y.global", "y.min", "y.max", "y.min_frame",
 * "y.max_frame", "y.stddev", "y.harmonic_mean", "y.p1", "y.p5", "y.p50",
 * "y.p95", "y.p99", "y.identical_frames" (psnr_plane_statistics), the same
 * for "u", "v" and "all", then "weighted" and "tool_mean", then each
 * convention's figures (see psnr_convention), named after it:
 * "ffmpeg.average". psnr_summary_figure_name gives the name at index, from
 * 0, and NULL past the last. psnr_summary_figure gives a figure's value in
 * *whole where it is a count ("frames", the _frame and identical_frames
 * figures), and in
 * *value as a double either way (either pointer may be NULL); it returns 1
 * for a count, 0 for any other figure, and -1 for a name no version has,
 * one beyond the size of the caller's struct, a plane the run did not
 * measure ("u", "v" and "weighted" with luma alone) and a figure of a
 * convention other than the run's.
 */
PSNR_API const char* psnr_summary_figure_name(size_t index);
PSNR_API int psnr_summary_figure(const psnr_summary* summary, const char* name, uint64_t* whole,
                                 double* value);

/*
 * A frame's columns by name, in the order psnr-report's CSV writes them:
 * "frame", "source_frame" where source_frame is non-zero (a run whose pairs
 * are not all of one frame number: frames skipped or aligned), then per
 * measured plane "sse_y", "psnr_y" (and "sse_u", "psnr_u", "sse_v",
 * "psnr_v" where a run measures 3 planes), so that a front end writes every
 * column a frame has, later ones too, without naming each.
 * psnr_frame_column_name gives the name at index, from 0, for a run of
 * `planes` planes, and NULL past the last. psnr_frame_column gives the
 * value of the column at the same index, as psnr_summary_figure gives a
 * figure: in *whole where it is a count (frame, source_frame, sse: exact
 * past 2^53), in *value as a double either way; 1 for a count, 0 for a
 * figure, -1 for an index no version has. It is read by index, since a
 * front end reads every column of every frame.
 */
PSNR_API const char* psnr_frame_column_name(size_t index, int32_t planes, int32_t source_frame);
PSNR_API int psnr_frame_column(const psnr_frame_values* values, size_t index, int32_t source_frame,
                               uint64_t* whole, double* value);

/*
 * Peers' file formats. A frame's line of the stats_file that ffmpeg's psnr
 * filter writes, with its newline: "n:1 mse_avg:40.55 mse_y:40.76
 * mse_u:39.72 mse_v:40.56 psnr_avg:32.05 psnr_y:32.03 psnr_u:32.14
 * psnr_v:32.05 " (n the distorted input's frame from 1; mse_avg and
 * psnr_avg of every measured sample pooled; Y alone for a run of 1 plane;
 * each value as printf's "%0.2f" writes it, inf as "inf"). ffmpeg keeps a
 * frame's values in single precision, so a last digit may differ where the
 * value lies a hair from a rounding edge. As snprintf writes it into text:
 * the length it needs; 0 for a run of another number of planes.
 */
PSNR_API size_t psnr_ffmpeg_stats_line(const psnr_frame_values* values, int32_t planes, char* text,
                                       size_t capacity);

/* The line ffmpeg's psnr filter logs at the end of a run, with its newline:
 * "PSNR y:31.877625 u:31.907656 v:31.929434 average:31.891218
 * min:31.732801 max:32.050439", the run's ffmpeg figures (see
 * psnr_convention); as psnr_ffmpeg_stats_line writes. */
PSNR_API size_t psnr_ffmpeg_summary_line(const psnr_summary* summary, char* text, size_t capacity);

/*
 * libvmaf's log of its psnr feature, as JSON (xml 0) or XML (xml 1), in the
 * layout libvmaf writes once a run ends, so that scripts that read its logs
 * (AOM's test-condition scripts among them) read this library's runs. The
 * opening: "version" this library's, the run's frame size and fps, its
 * speed in frames a second. A frame's entry: frameNum the distorted
 * input's frame from 0 and its values as psnr_y, psnr_cb and psnr_cr (Y
 * alone for a run of 1 plane), `first` non-zero for the first entry
 * written. The closing: pooled_metrics per plane (min, max, mean and
 * harmonic_mean, the summary's), then aggregate_metrics, which hold
 * apsnr_y, apsnr_cb and apsnr_cr in a run of the aom-ctc convention.
 * Values with six decimals, as libvmaf writes them; an infinite one, which
 * libvmaf's conventions never give, as "inf" (in JSON the string). As
 * snprintf writes it into text: the length it needs; 0 for a run of
 * another number of planes.
 */
PSNR_API size_t psnr_vmaf_log_opening(const psnr_summary* summary, int32_t xml, double fps,
                                      char* text, size_t capacity);
PSNR_API size_t psnr_vmaf_log_frame(const psnr_frame_values* values, int32_t planes, int32_t xml,
                                    int32_t first, char* text, size_t capacity);
PSNR_API size_t psnr_vmaf_log_closing(const psnr_summary* summary, int32_t xml, char* text,
                                      size_t capacity);

/* ---- Since 1.2: the Bjontegaard delta between two encoders ---- */

/* One encode of a rate-quality curve: its bitrate (any unit above 0, the
 * same for every point) and its quality (dB, or any metric). */
typedef struct psnr_rd_point {
    double bitrate;
    double quality;
} psnr_rd_point;

typedef enum psnr_bd_method {
    /*
     * BD-rate as AOM's scripts compute it: each curve's points sorted by
     * quality, an infinite quality taken as 100, of points with equal
     * quality the one with the higher rate left out, and a curve whose rate
     * does not rise with quality refused; the natural log of the rate
     * interpolated over quality by piecewise cubic Hermite polynomials with
     * Fritsch and Carlson's monotone slopes (as SciPy's pchip_interpolate),
     * at 100 evenly spaced qualities of the range both curves cover, and
     * integrated by the trapezoid rule. At least 2 points a curve.
     */
    PSNR_BD_RATE_PCHIP = 0,
    /* Bjontegaard's: a cubic polynomial of log rate over quality fitted to
     * each curve by least squares and integrated exactly over the range
     * both cover. At least 4 points a curve, of finite quality. */
    PSNR_BD_RATE_CUBIC = 1,
    /* BD-PSNR: the same with the axes exchanged; the mean difference of
     * quality over the log rates both curves cover. */
    PSNR_BD_PSNR_CUBIC = 2
} psnr_bd_method;

/*
 * The test curve against the anchor: for BD-rate (exp(D) - 1) * 100, the
 * percentage of rate the test spends more at equal quality (negative: it
 * saves), D the mean difference of the log rates; for BD-PSNR the mean
 * difference of quality. On PSNR_INVALID_ARGUMENT, where problem is not
 * NULL, why in words ("the curves do not overlap", "the anchor's rate does
 * not rise with its quality", "a cubic fit needs at least four points on
 * each curve", ...), as snprintf writes it into problem.
 */
PSNR_API psnr_status psnr_bd_delta(const psnr_rd_point* anchor, size_t anchor_count,
                                   const psnr_rd_point* test, size_t test_count, int32_t method,
                                   double* delta, char* problem, size_t capacity);

/* A figure's text, as CSV, JSON and the tool print it: six decimals, or
 * "inf", "-inf" or "nan"; as snprintf writes it into text. */
PSNR_API size_t psnr_figure_text(double value, char* text, size_t capacity);

#ifdef __cplusplus
}
#endif

#endif
