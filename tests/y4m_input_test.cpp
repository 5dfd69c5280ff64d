// SPDX-License-Identifier: BSD-2-Clause
// Y4M inputs give the figure of the same frames as raw YUV, whichever way
// they are read, and headers that disagree with the command line or name a
// layout the tool does not read are refused with their message.
#include <map>
#include <sys/stat.h>
#include <tuple>

#include "end_to_end.h"

namespace {

using bytes = std::vector<std::uint8_t>;

// One row per chroma layout. y4m_frame adds the luma plane to two chroma planes whose sides are
// halved and rounded up, so 5x3 in 4:2:0 gives 15 + 2 x (3 x 2) = 27. raw_frame is luma x 3 / 2 in
// integer arithmetic, which is 22 for the same size.
struct layout_case {
    const char* name;
    std::string width;
    std::string height;
    std::string code;
    std::string chroma;      // the header's C value
    std::size_t y4m_frame;   // chroma planes of odd sizes rounded up
    std::size_t raw_frame;   // as psnr sizes raw frames
    std::size_t luma;
};

// gtest calls this hook to print a parameter, so failures and test names show the row's name
// instead of a dump of its bytes.
void PrintTo(const layout_case& row, std::ostream* out)
{
    *out << row.name;
}

// The header carries the row's width, height and C tag, plus fixed frame rate, interlacing and
// aspect fields, and ends with the newline that closes the header line.
std::string header_of(const layout_case& row)
{
    return "YUV4MPEG2 W" + row.width + " H" + row.height + " F25:1 Ip A1:1 C" + row.chroma + "\n";
}

// The frames after a header, each after its line; `lines` names the line of
// a frame that is not the bare one.
bytes y4m_of(const std::string& header, const std::vector<bytes>& frames,
             const std::map<std::size_t, std::string>& lines = {})
{
    // The header's bytes open the stream and each frame line comes before its frame's bytes, so a
    // map entry {2, "FRAME Ixyz\n"} replaces only the third frame's line.
    bytes out(header.begin(), header.end());
    for (std::size_t f = 0; f < frames.size(); ++f) {
        const std::string line = lines.contains(f) ? lines.at(f) : "FRAME\n";
        out.insert(out.end(), line.begin(), line.end());
        out.insert(out.end(), frames[f].begin(), frames[f].end());
    }
    return out;
}

// The same frames as psnr reads raw YUV: each luma plane, then bytes that
// fill the raw frame.
bytes raw_of(const std::vector<bytes>& frames, std::size_t luma, std::size_t raw_frame)
{
    // Each raw frame keeps its first luma bytes and pads with 128 up to raw_frame. A 27-byte 4:2:0
    // frame of 5x3 keeps 15 luma bytes and gains 7 bytes of 128, giving 22, so the Y4M chroma
    // bytes are dropped.
    bytes out;
    for (const bytes& frame : frames) {
        out.insert(out.end(), frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(luma));
        out.resize(out.size() + raw_frame - luma, 128);
    }
    return out;
}

std::vector<bytes> frames_of(std::size_t count, std::size_t size, std::uint32_t seed)
{
    // Frame f is seeded with seed * 100 + f, so seeds 1 and 2 give seeds 100 to 104 and 200 to 203
    // and no two frames share one. Samples lie in [96, 160).
    std::vector<bytes> frames;
    for (std::size_t f = 0; f < count; ++f) {
        frames.push_back(random_bytes(size, seed * 100 + static_cast<std::uint32_t>(f), 96, 64));
    }
    return frames;
}

class y4m_sequences : public psnr_run, public testing::WithParamInterface<layout_case> {
protected:
    // Command words come in the order the tool takes them: width, height, layout code, source,
    // distorted.
    std::vector<std::string> words(const std::string& source, const std::string& distorted)
    {
        const layout_case& row = GetParam();
        return {row.width, row.height, row.code, source, distorted};
    }
};

TEST_P(y4m_sequences, give_the_figure_of_the_same_frames_as_raw)
{
    const layout_case& row = GetParam();
    // Five source frames meet four distorted ones, so the counts differ and every run must stop at
    // the shorter side.
    const auto source = frames_of(5, row.y4m_frame, 1);
    const auto distorted = frames_of(4, row.y4m_frame, 2);
    const std::string header = header_of(row);
    const std::string raw_source = write_file("s.yuv", raw_of(source, row.luma, row.raw_frame));
    const std::string raw_distorted = write_file("d.yuv", raw_of(distorted, row.luma, row.raw_frame));
    // The raw run sets the output that every Y4M run must match. The raw files hold 128 where the
    // Y4M files hold random chroma, so a match means the figure follows luma alone.
    const program_result raw = run_psnr(words(raw_source, raw_distorted));
    ASSERT_EQ(raw.status, 0);
    // A zero figure could come from any pair of identical frames. This check makes sure the pair
    // differs, so the comparisons below can tell frames that were read wrongly.
    ASSERT_NE(raw.out, "avgerage psnr:0.000000\n");

    const std::string y4m_source = write_file("s.y4m", y4m_of(header, source));
    const std::string y4m_distorted = write_file("d.y4m", y4m_of(header, distorted));
    // Frame lines with parameters move the frames after them: such a file is
    // read in order.
    const std::string with_parameters =
        write_file("p.y4m", y4m_of(header, source, {{2, "FRAME Ixyz\n"}, {3, "FRAME\n"}}));
    const std::string all_parameters =
        write_file("q.y4m", y4m_of(header, distorted, {{0, "FRAME Ip\n"}, {1, "FRAME Ip\n"}}));
    // Each build must give the raw figure for every mix of Y4M and raw inputs, including frame
    // lines with parameters on either side.
    for (const std::string& build : psnr_builds()) {
        SCOPED_TRACE(build);
        for (const auto& [s, d] : {std::pair{y4m_source, y4m_distorted}, {y4m_source, raw_distorted},
                                   {raw_source, y4m_distorted}, {with_parameters, y4m_distorted},
                                   {y4m_source, all_parameters}}) {
            SCOPED_TRACE(s + " " + d);
            expect_result(run_build(build, words(s, d)), raw.out, "", 0);
        }
    }

    // A named pipe can only be read as a stream, so these runs check that Y4M read in order from a
    // pipe still gives the raw figure.
    const std::string fifo = path("f.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Only four source frames are interleaved, matching the four distorted ones, so alternate
    // reads from the one pipe yield matching pairs.
    std::vector<bytes> turns;  // one pipe named twice: one header, then frames in turn
    for (std::size_t f = 0; f < distorted.size(); ++f) {
        turns.push_back(source[f]);
        turns.push_back(distorted[f]);
    }
    const std::vector<std::tuple<bytes, std::string, std::string>> piped = {
        {y4m_of(header, distorted), y4m_source, fifo},
        {y4m_of(header, source, {{1, "FRAME Ixyz\n"}}), fifo, raw_distorted},
        {y4m_of(header, turns), fifo, fifo},
    };
    for (const auto& [fed, s, d] : piped) {
        SCOPED_TRACE(s + " " + d);
        // Opening a FIFO for writing blocks until a reader opens it, so the writer runs in its own
        // thread. It is joined after each run so it never outlives that run.
        std::thread writer = feed_fifo(fifo, {fed});
        expect_result(run_psnr(words(s, d)), raw.out, "", 0);
        writer.join();
    }
}

// The odd rows use odd width and height, so chroma sides are rounded up. The paldv row passes code
// 0 where the other 4:2:0 rows pass 420.
INSTANTIATE_TEST_SUITE_P(
    layouts, y4m_sequences,
    testing::Values(layout_case{"odd_420jpeg", "5", "3", "420", "420jpeg", 27, 22, 15},
                    layout_case{"odd_420paldv_as_code_0", "5", "3", "0", "420paldv", 27, 22, 15},
                    layout_case{"odd_422", "5", "3", "422", "422", 33, 30, 15},
                    layout_case{"odd_444", "5", "3", "444", "444", 45, 45, 15},
                    layout_case{"odd_mono", "5", "3", "400", "mono", 15, 15, 15},
                    layout_case{"even_420mpeg2", "16", "8", "420", "420mpeg2", 192, 192, 128},
                    layout_case{"large_420", "1024", "512", "420", "420", 786432, 786432, 524288}),
    [](const testing::TestParamInfo<layout_case>& info) { return std::string(info.param.name); });

TEST_F(psnr_run, y4m_headers_that_disagree_or_cannot_be_read_are_refused)
{
    const bytes frame(24, 7);
    struct refusal {
        std::string header;
        std::vector<std::string> geometry;
        std::string message;
    };
    // Each header is paired with command words that disagree with it, or it names a layout, depth
    // or field the tool refuses. A fourth geometry word is passed after the two file names.
    const std::vector<refusal> rows = {
        {"YUV4MPEG2 W4 H4 C420jpeg\n", {"5", "4", "420"}, " Invalid width or height.\n"},
        {"YUV4MPEG2 W4 H4 C420jpeg\n", {"4", "2", "420"}, " Invalid width or height.\n"},
        {"YUV4MPEG2 W4 H4 C420jpeg\n", {"4", "4", "422"}, " Invalid YUV format.\n"},
        {"YUV4MPEG2 W4 H4\n", {"4", "4", "444"}, " Invalid YUV format.\n"},
        {"YUV4MPEG2 W4 H4 C420jpeg\n", {"4", "4", "420", "multiplex"}, " Invalid YUV format.\n"},
        {"YUV4MPEG2 W4 H4 C420p10 XYSCSS=420P10\n", {"4", "4", "420"}, " Invalid YUV format.\n"},
        {"YUV4MPEG2 W4 H4 Cmono16\n", {"4", "4", "400"}, " Invalid YUV format.\n"},
        {"YUV4MPEG2 W4 H4 C444alpha\n", {"4", "4", "444"}, " Invalid YUV format.\n"},
        {"YUV4MPEG2 W4 H4 C411\n", {"4", "4", "420"}, " Invalid YUV format.\n"},
        {"YUV4MPEG2 W4 Hx C420\n", {"4", "4", "420"}, " Invalid YUV format.\n"},
        {"YUV4MPEG2 H4 C420\n", {"4", "4", "420"}, " Invalid YUV format.\n"},
        {"YUV4MPEG2 W4 H4 C420", {"4", "4", "420"}, " Invalid YUV format.\n"},
    };
    // 24 bytes hold exactly one 4x4 4:2:0 frame: 16 luma bytes plus 8 chroma bytes.
    const std::string raw = write_file("raw.yuv", bytes(24, 9));
    // Reading in order reads the source's header first, even where the
    // distorted file holds no whole frame.
    const std::string short_raw = write_file("short.yuv", bytes(10, 9));
    const std::string fifo = path("in.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const refusal& row : rows) {
        SCOPED_TRACE(row.header);
        // Every header is followed by one FRAME line and 24 bytes, so only the header can cause
        // the refusal.
        bytes y4m(row.header.begin(), row.header.end());
        const std::string frames = "FRAME\n" + std::string(24, 'x');
        y4m.insert(y4m.end(), frames.begin(), frames.end());
        const std::string file = write_file("in.y4m", y4m);
        const auto words = [&](const std::string& source, const std::string& distorted) {
            // The first three geometry words lead, the file names follow, and any extra word such
            // as "multiplex" comes after them.
            std::vector<std::string> all(row.geometry.begin(), row.geometry.begin() + 3);
            all.insert(all.end(), {source, distorted});
            all.insert(all.end(), row.geometry.begin() + 3, row.geometry.end());
            return all;
        };
        // The same message must come whether the Y4M file is the source or the distorted side, and
        // again when it is read from a pipe.
        expect_failure(run_psnr(words(file, raw)), row.message);
        expect_failure(run_psnr(words(raw, file)), row.message);
        std::thread writer = feed_fifo(fifo, {y4m});
        expect_failure(run_psnr(words(fifo, short_raw)), row.message);
        writer.join();
    }
}

TEST_F(psnr_run, a_damaged_y4m_frame_line_fails_where_reading_in_order_meets_it)
{
    // An 8x8 4:2:0 frame is 64 + 32 = 96 bytes.
    const std::string header = "YUV4MPEG2 W8 H8 C420\n";
    const auto frames = frames_of(4, 96, 3);
    // Only the third frame's line is misspelled; the first two frames read normally.
    const std::string damaged = write_file("damaged.y4m", y4m_of(header, frames, {{2, "FRAMX\n"}}));
    const std::string whole = write_file("whole.y4m", y4m_of(header, frames));
    const std::string shorter =
        write_file("shorter.y4m", y4m_of(header, {frames[0], frames[1]}));
    for (const std::string& build : psnr_builds()) {
        SCOPED_TRACE(build);
        // The message names the side that holds the damaged line.
        expect_failure(run_build(build, {"8", "8", "420", whole, damaged}),
                       " Error reading decodedfile.\n");
        expect_failure(run_build(build, {"8", "8", "420", damaged, whole}),
                       " Error reading sourcefile.\n");
        // shorter holds two frames, so reading stops before it reaches the damaged third line. The
        // run must then give exactly the output of the run against the whole file.
        const program_result two = run_build(build, {"8", "8", "420", shorter, whole});
        expect_result(run_build(build, {"8", "8", "420", shorter, damaged}), two.out, "", 0);
    }
}

// Files that ffmpeg writes, where it is installed: the Y4M frames against
// its raw frames of the same layout, laid out as psnr reads raw YUV.
TEST_F(psnr_run, y4m_files_from_ffmpeg_give_the_figure_of_their_raw_frames)
{
    // ffmpeg's presence is checked through the shell, so its absence skips the test rather than
    // failing it.
    if (run_program("/bin/sh", {"-c", "command -v ffmpeg"}).status != 0) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    constexpr std::size_t frame_count = 3;
    struct ffmpeg_case {
        std::string pixel_format;
        std::string code;
        // 4:2:0 gives 3, which is 1.5 luma; 4:2:2 gives 4, 4:4:4 gives 6 and gray gives 2. For
        // example, 35x17 in 4:2:0 gives 595 x 3 / 2 = 892.
        std::size_t raw_frame_times_2;  // psnr's raw frame size, in luma samples times 2
    };
    const std::vector<ffmpeg_case> layouts = {
        {"yuv420p", "420", 3}, {"yuv422p", "422", 4}, {"yuv444p", "444", 6}, {"gray", "400", 2}};
    // One even size and one odd size, so the odd one exercises rounded chroma planes.
    for (const auto& [width, height] : {std::pair{64, 48}, {35, 17}}) {
        for (const ffmpeg_case& layout : layouts) {
            const std::string size = std::to_string(width) + "x" + std::to_string(height);
            SCOPED_TRACE(layout.pixel_format + " " + size);
            std::string files[2];
            std::string raws[2];
            for (int side = 0; side < 2; ++side) {
                const std::string name = path(std::to_string(side));
                // Side 1 adds temporal noise so the two sequences differ. Each side renders the
                // same three frames twice, once as Y4M and once as raw video.
                const std::string ffmpeg =
                    "ffmpeg -y -v error -f lavfi -i testsrc=size=" + size + ":rate=5 -frames:v 3 " +
                    (side == 1 ? "-vf noise=alls=20:allf=t " : "") + "-pix_fmt " +
                    layout.pixel_format + " ";
                ASSERT_EQ(run_program("/bin/sh", {"-c", ffmpeg + "-f yuv4mpegpipe " + name +
                                                            ".y4m && " + ffmpeg + "-f rawvideo " +
                                                            name + ".raw"})
                              .status,
                          0);
                files[side] = name + ".y4m";
                std::ifstream in(name + ".raw", std::ios::binary);
                const bytes ffmpeg_raw{std::istreambuf_iterator<char>(in), {}};
                std::vector<bytes> frames;
                // A raw frame is taken as a third of ffmpeg's raw file, whatever its chroma
                // rounding, and raw_of keeps only each frame's luma.
                const std::size_t frame = ffmpeg_raw.size() / frame_count;
                for (std::size_t f = 0; f < frame_count; ++f) {
                    const auto at = ffmpeg_raw.begin() + static_cast<std::ptrdiff_t>(f * frame);
                    frames.emplace_back(at, at + static_cast<std::ptrdiff_t>(frame));
                }
                const auto luma = static_cast<std::size_t>(width * height);
                raws[side] = write_file(std::to_string(side) + ".yuv",
                                        raw_of(frames, luma, luma * layout.raw_frame_times_2 / 2));
            }
            const std::vector<std::string> geometry = {std::to_string(width),
                                                       std::to_string(height), layout.code};
            auto words = [&](const std::string& s, const std::string& d) {
                std::vector<std::string> all = geometry;
                all.push_back(s);
                all.push_back(d);
                return all;
            };
            // The raw pair sets the expected output for the all-Y4M pair and for the mixed pair.
            const program_result raw = run_psnr(words(raws[0], raws[1]));
            ASSERT_EQ(raw.status, 0);
            expect_result(run_psnr(words(files[0], files[1])), raw.out, "", 0);
            expect_result(run_psnr(words(files[0], raws[1])), raw.out, "", 0);
        }
    }
}

}  // namespace
