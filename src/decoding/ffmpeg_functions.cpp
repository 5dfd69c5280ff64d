// SPDX-License-Identifier: BSD-2-Clause
#include "decoding/ffmpeg_functions.h"

#include <dlfcn.h>

extern "C" {
#include <libavcodec/version.h>
#include <libavformat/version.h>
#include <libavutil/version.h>
}

namespace {

// The two steps let the major version macro expand to its number before it is made a string, so
// the name ends in that number rather than in the macro's name.
#define PSNR_TEXT(x) #x
#define PSNR_SONAME(library, major) "lib" #library ".so." PSNR_TEXT(major)

struct ffmpeg_libraries {
    void* avutil;
    void* avcodec;
    void* avformat;
};

// found is true only when every library opened and every function resolved.
struct loaded {
    ffmpeg_functions functions{};
    bool found = false;
    std::string problem;
};

// One library of the major version the layer was built against, never
// closed: its functions are the process's from then on.
void* open_library(const char* soname, std::string& problem)
{
    // RTLD_NOW resolves the library's symbols on loading, so a library that cannot link fails here
    // and not at its first call.
    void* const library = dlopen(soname, RTLD_NOW);
    // Only the first failure is recorded, though all three libraries are still tried.
    if (library == nullptr && problem.empty()) {
        problem = std::string(soname) + " cannot be loaded";
    }
    return library;
}

template <typename function>
bool find(void* library, const char* name, function& slot, std::string& problem)
{
    // A function that is missing overwrites the problem with its own name.
    slot = reinterpret_cast<function>(dlsym(library, name));
    if (slot == nullptr) {
        problem = std::string("FFmpeg's libraries lack ") + name;
    }
    return slot != nullptr;
}

loaded load()
{
    loaded out;
    std::string& problem = out.problem;
    // All three libraries are opened before any failure is checked; those that opened stay open
    // either way.
    const ffmpeg_libraries libraries{
        open_library(PSNR_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR), problem),
        open_library(PSNR_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR), problem),
        open_library(PSNR_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR), problem)};
    if (!problem.empty()) {
        return out;
    }
    ffmpeg_functions& f = out.functions;
    // The && chain stops at the first missing function, so the problem names that one and leaves
    // the later slots empty.
    out.found =
        find(libraries.avutil, "av_frame_alloc", f.av_frame_alloc, problem) &&
        find(libraries.avutil, "av_frame_free", f.av_frame_free, problem) &&
        find(libraries.avutil, "av_frame_unref", f.av_frame_unref, problem) &&
        find(libraries.avutil, "av_free", f.av_free, problem) &&
        find(libraries.avutil, "av_freep", f.av_freep, problem) &&
        find(libraries.avutil, "av_get_pix_fmt_name", f.av_get_pix_fmt_name, problem) &&
        find(libraries.avutil, "av_log_set_level", f.av_log_set_level, problem) &&
        find(libraries.avutil, "av_malloc", f.av_malloc, problem) &&
        find(libraries.avutil, "av_strerror", f.av_strerror, problem) &&
        find(libraries.avcodec, "av_packet_alloc", f.av_packet_alloc, problem) &&
        find(libraries.avcodec, "av_packet_free", f.av_packet_free, problem) &&
        find(libraries.avcodec, "av_packet_unref", f.av_packet_unref, problem) &&
        find(libraries.avcodec, "avcodec_alloc_context3", f.avcodec_alloc_context3, problem) &&
        find(libraries.avcodec, "avcodec_free_context", f.avcodec_free_context, problem) &&
        find(libraries.avcodec, "avcodec_open2", f.avcodec_open2, problem) &&
        find(libraries.avcodec, "avcodec_parameters_to_context", f.avcodec_parameters_to_context,
             problem) &&
        find(libraries.avcodec, "avcodec_receive_frame", f.avcodec_receive_frame, problem) &&
        find(libraries.avcodec, "avcodec_send_packet", f.avcodec_send_packet, problem) &&
        find(libraries.avformat, "av_find_best_stream", f.av_find_best_stream, problem) &&
        find(libraries.avformat, "av_read_frame", f.av_read_frame, problem) &&
        find(libraries.avformat, "avformat_alloc_context", f.avformat_alloc_context, problem) &&
        find(libraries.avformat, "avformat_close_input", f.avformat_close_input, problem) &&
        find(libraries.avformat, "avformat_find_stream_info", f.avformat_find_stream_info,
             problem) &&
        find(libraries.avformat, "avformat_open_input", f.avformat_open_input, problem) &&
        find(libraries.avformat, "avio_alloc_context", f.avio_alloc_context, problem) &&
        find(libraries.avformat, "avio_context_free", f.avio_context_free, problem);
    return out;
}

}  // namespace

const ffmpeg_functions* ffmpeg(std::string* problem)
{
    // A function-local static is initialised once, with thread-safe initialisation; a failed load
    // is kept too and never retried.
    static const loaded once = load();
    if (!once.found && problem != nullptr) {
        *problem = once.problem;
    }
    // Callers use ff() only after a non-null result here, because ff() dereferences this pointer.
    return once.found ? &once.functions : nullptr;
}
