// SPDX-License-Identifier: BSD-2-Clause
// psnr-bd: reads a CSV of encodes (label,bitrate,<metric columns>), takes
// the rows of two labels as two rate-quality curves and prints, per metric,
// libpsnr's Bjontegaard delta of the second against the first.
#include <psnr/psnr.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

// The exit statuses listed here are the values that usage_error (2) and error (1) below return.
const char* const usage =
    "Usage: psnr-bd [OPTION]... ANCHOR TEST [FILE]\n"
    "Print the Bjontegaard delta of the encodes labelled TEST against those labelled\n"
    "ANCHOR in FILE (or standard input), a CSV whose header names label, bitrate\n"
    "and quality columns (psnr_y, vmaf, ...): one row per quality column, the\n"
    "percentage of bitrate TEST spends more at equal quality (negative: it saves).\n"
    "\n"
    "  --method pchip|cubic  AOM's interpolation (default), or Bjontegaard's cubic\n"
    "                        fit, which also gives BD-PSNR\n"
    "  --metric NAME         only that quality column (more than once for more)\n"
    "  --help                print this help and exit\n"
    "  --version             print the version and exit\n"
    "\n"
    "Exit status: 0 on success, 1 on an error, 2 on a usage error.\n";

// labels[0] is ANCHOR and labels[1] is TEST; an empty metrics list takes every column except label
// and bitrate.
struct request {
    std::string labels[2];
    std::string file;  // empty: standard input
    std::vector<std::string> metrics;
    bool cubic = false;
};

// Splits on every comma with no quoting, so a quoted field that holds a comma splits too. One
// trailing carriage return is dropped first, so CRLF files read like LF ones. "a,,b" gives three
// fields, and an empty line gives one empty field.
std::vector<std::string> fields_of(std::string line)
{
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (std::size_t comma; (comma = line.find(',', from)) != std::string::npos; from = comma + 1) {
        fields.push_back(line.substr(from, comma - from));
    }
    fields.push_back(line.substr(from));
    return fields;
}

int usage_error(const std::string& problem)
{
    (void)std::fprintf(stderr, "psnr-bd: %s\nTry 'psnr-bd --help' for more information.\n",
                       problem.c_str());
    return 2;
}

int error(const std::string& problem)
{
    (void)std::fprintf(stderr, "psnr-bd: %s\n", problem.c_str());
    return 1;
}

// The table's lines; false with errno where the file cannot be read.
bool read_lines(const request& r, std::vector<std::string>& lines)
{
    // When fopen fails, errno is left as fopen set it, and measure turns it into its message.
    std::FILE* const in = r.file.empty() ? stdin : std::fopen(r.file.c_str(), "r");
    if (in == nullptr) {
        return false;
    }
    std::string line;
    // Splits on newlines byte by byte. A last line without a newline is still kept, and an empty
    // line in the middle stays as an empty string.
    for (int c; (c = std::fgetc(in)) != EOF;) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    if (!line.empty()) {
        lines.push_back(line);
    }
    // An error partway through keeps the lines read so far but makes the whole read fail.
    const bool failed = std::ferror(in) != 0;
    if (in != stdin) {
        (void)std::fclose(in);
    }
    return !failed;
}

int measure(const request& r)
{
    std::vector<std::string> lines;
    const std::string name = r.file.empty() ? "standard input" : r.file;
    if (!read_lines(r, lines)) {
        return error(name + ": " + std::generic_category().message(errno));
    }
    const std::vector<std::string> header =
        lines.empty() ? std::vector<std::string>{} : fields_of(lines[0]);
    // header.size() stands for not found; when a name repeats, the last column with that name
    // wins.
    std::size_t label = header.size();
    std::size_t bitrate = header.size();
    std::vector<std::size_t> columns;
    for (std::size_t i = 0; i < header.size(); ++i) {
        label = header[i] == "label" ? i : label;
        bitrate = header[i] == "bitrate" ? i : bitrate;
    }
    for (const std::string& metric : r.metrics) {
        // A named metric takes its first matching column, which must not be the label or bitrate
        // column.
        std::size_t i = 0;
        while (i < header.size() && header[i] != metric) {
            ++i;
        }
        if (i == header.size() || i == label || i == bitrate) {
            return error(name + ": no quality column '" + std::string(metric) + "'");
        }
        columns.push_back(i);
    }
    for (std::size_t i = 0; r.metrics.empty() && i < header.size(); ++i) {
        if (i != label && i != bitrate) {
            columns.push_back(i);
        }
    }
    if (label == header.size() || bitrate == header.size() || columns.empty()) {
        return error(name + ": the header names no label, bitrate and quality columns");
    }
    std::vector<std::vector<std::string>> rows[2];
    for (std::size_t n = 1; n < lines.size(); ++n) {
        std::vector<std::string> fields = fields_of(lines[n]);
        if (fields.size() != header.size()) {
            return error(name + ": line " + std::to_string(n + 1) + " has " +
                         std::to_string(fields.size()) + " fields, the header " +
                         std::to_string(header.size()));
        }
        // Each row is matched against both labels, so with ANCHOR equal to TEST both curves get
        // the same rows.
        for (int side = 0; side < 2; ++side) {
            if (fields[label] == r.labels[side]) {
                rows[side].push_back(fields);
            }
        }
    }
    for (int side = 0; side < 2; ++side) {
        if (rows[side].empty()) {
            return error(name + ": no rows labelled '" + r.labels[side] + "'");
        }
    }
    // The whole table is built before anything is written, so an error in any metric leaves
    // standard output empty.
    std::string out = r.cubic ? "metric,bd_rate,bd_psnr\n" : "metric,bd_rate\n";
    for (const std::size_t column : columns) {
        std::vector<psnr_rd_point> curves[2];
        for (int side = 0; side < 2; ++side) {
            for (const std::vector<std::string>& fields : rows[side]) {
                char* end = nullptr;
                const double rate = std::strtod(fields[bitrate].c_str(), &end);
                // strtod must consume the whole field. An empty field is rejected outright, since
                // strtod would stop at once on its terminator; leading white space is accepted,
                // trailing white space is not. rate_read is taken before end is reused for the
                // quality.
                const bool rate_read = !fields[bitrate].empty() && *end == '\0';
                const double quality = std::strtod(fields[column].c_str(), &end);
                if (!rate_read || fields[column].empty() || *end != '\0') {
                    return error(name + ": '" + fields[bitrate] + "' or '" + fields[column] +
                                 "' is not a number");
                }
                curves[side].push_back({rate, quality});
            }
        }
        const std::int32_t methods[2] = {r.cubic ? PSNR_BD_RATE_CUBIC : PSNR_BD_RATE_PCHIP,
                                         PSNR_BD_PSNR_CUBIC};
        out += header[column];
        // The second pass, BD-PSNR by the cubic fit, runs only with --method cubic.
        for (int m = 0; m < (r.cubic ? 2 : 1); ++m) {
            double delta = 0.0;
            char problem[200] = "";
            if (psnr_bd_delta(curves[0].data(), curves[0].size(), curves[1].data(),
                              curves[1].size(), methods[m], &delta, problem,
                              sizeof problem) != PSNR_OK) {
                return error(header[column] + ": " + problem);
            }
            char text[400];
            (void)psnr_figure_text(delta, text, sizeof text);
            out += std::string(",") + text;
        }
        out += "\n";
    }
    // A failed write or flush is reported with errno, so a full disk or a closed pipe is not taken
    // for success.
    if (std::fputs(out.c_str(), stdout) == EOF || std::fflush(stdout) != 0) {
        return error("standard output: " + std::generic_category().message(errno));
    }
    return 0;
}

}  // namespace

int main(int count, char** arguments)
{
    request r;
    std::vector<std::string> operands;
    for (int i = 1; i < count; ++i) {
        const std::string_view word = arguments[i];
        // name is the part before any '=', so both "--method=cubic" and "--method cubic" are read;
        // "--help=x" is neither --help nor a known option and is rejected as unrecognized.
        const std::size_t equals = word.find('=');
        const std::string_view name = word.substr(0, equals);
        // --help and --version end the run at once with status 0, but only when they are reached:
        // an error in an earlier word returns first.
        if (word == "--help" || word == "--version") {
            (void)std::fputs(word == "--help" ? usage : "psnr-bd ", stdout);
            if (word == "--version") {
                (void)std::printf("%s\n", psnr_version());
            }
            return 0;
        }
        if (name == "--method" || name == "--metric") {
            // Without '=', the value is the next word even when it starts with '-'; "--metric="
            // gives an empty value.
            if (equals == std::string_view::npos && i + 1 == count) {
                return usage_error("option '" + std::string(name) + "' requires a value");
            }
            const std::string value(equals == std::string_view::npos ? arguments[++i]
                                                                     : word.substr(equals + 1));
            if (name == "--metric") {
                r.metrics.push_back(value);
            } else if (value == "pchip" || value == "cubic") {
                r.cubic = value == "cubic";
            } else {
                return usage_error("invalid value '" + value + "' for --method");
            }
        } else if (word.starts_with("-") && word != "-") {
            return usage_error("unrecognized option '" + std::string(word) + "'");
        } else {
            // Options and operands may come in any order, and a lone "-" counts as an operand.
            operands.emplace_back(word);
        }
    }
    if (operands.size() < 2) {
        return usage_error("missing the labels ANCHOR and TEST");
    }
    if (operands.size() > 3) {
        return usage_error("extra operand '" + operands[3] + "'");
    }
    r.labels[0] = operands[0];
    r.labels[1] = operands[1];
    // A third operand of "-" means standard input, the same as none.
    r.file = operands.size() == 3 && operands[2] != "-" ? operands[2] : "";
    return measure(r);
}
