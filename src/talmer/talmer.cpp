#include "talmer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include <unistd.h>

#include "batch_reader.h"
#include "common/dos_number.h"
#include "common/files.h"

namespace talmer {

const char kUsageText[] =
    "talmer : Merge output of `parcet'.  Version 0.1, April 1993, for POSIX systems\n"
    "Usage    : talmer [-p<page_number>] [batch file]\n"
    "           default name of batch file is \"gs_exec.bat\".\n";

#define TALMER_PROLOG_HEAD                      \
    "userdict begin\r\n"                        \
    "  /SetDeviceForTavrel {\r\n"               \
    "  10 dict begin\r\n"                       \
    "    /outputfile exch def /size exch def\r\n"

const char kProlog[] =
    TALMER_PROLOG_HEAD
    "    currentdevice getdeviceprops\r\n"
    "    counttomark dup /PropsCount exch def 2 div cvi {\r\n"
    "    1 index /N exch def\r\n"
    "      N /HWSize eq {\r\n"
    "        pop size\r\n"
    "      } {\r\n"
    "        N /OutputFile eq {\r\n"
    "          pop outputfile\r\n"
    "        } if\r\n"
    "      } ifelse\r\n"
    "      PropsCount 2 roll\r\n"
    "    } repeat\r\n"
    "  end\r\n"
    "  currentdevice putdeviceprops setdevice\r\n"
    "  } bind def\r\n"
    "end\r\n";

// Current Ghostscript takes the device's size back from its media sizes
// (PageSize and its own .MediaSize) when they are put after HWSize, so they
// are replaced by the size of HWSize at the device's resolution.
const char kCurrentGsProlog[] =
    TALMER_PROLOG_HEAD
    "    /resolution currentdevice getdeviceprops >> /HWResolution get def\r\n"
    "    /media [size 0 get 72 mul resolution 0 get div\r\n"
    "            size 1 get 72 mul resolution 1 get div] def\r\n"
    "    currentdevice getdeviceprops\r\n"
    "    counttomark dup /PropsCount exch def 2 div cvi {\r\n"
    "    1 index /N exch def\r\n"
    "      N /HWSize eq {\r\n"
    "        pop size\r\n"
    "      } {\r\n"
    "        N /OutputFile eq {\r\n"
    "          pop outputfile\r\n"
    "        } {\r\n"
    "          N /PageSize eq N /.MediaSize eq or {\r\n"
    "            pop media\r\n"
    "          } if\r\n"
    "        } ifelse\r\n"
    "      } ifelse\r\n"
    "      PropsCount 2 roll\r\n"
    "    } repeat\r\n"
    "  end\r\n"
    "  currentdevice putdeviceprops setdevice\r\n"
    "  } bind def\r\n"
    "end\r\n";

#undef TALMER_PROLOG_HEAD

CommandLine parse_command_line(const std::vector<std::string>& args) {
    Options options;
    std::size_t i = 0;
    for (; i < args.size() && !args[i].empty() && args[i][0] == '-'; ++i) {
        const std::string& a = args[i];
        switch (a.size() > 1 ? a[1] : '\0') {
            case 'h': return {std::nullopt, {}, 0};
            case 'p': {
                const common::DosNumber n = common::parse_dos_number(std::string_view(a).substr(2));
                if (n.length == 0 || n.value <= 0) return {std::nullopt, {}, 1};
                options.page = n.value;
                break;
            }
            case 'n': options.current_gs = true; break;
            default: return {std::nullopt, "Unknown flag `" + a + "'.\n", 1};
        }
    }
    if (args.size() - i > 1) return {std::nullopt, "Too many arguments.", 1};
    if (args.size() - i == 1) options.batch_file = args[i];
    return {options, {}, 0};
}

std::string failure_message(const Outcome& outcome) {
    switch (outcome.failure) {
        case Failure::none: return {};
        case Failure::cannot_open: return "Cannot open `" + outcome.name + "'.\n";
        case Failure::incorrect_version:
            return "`" + outcome.name + "' seems created by old or incorrect version of parcet.\n";
        case Failure::cannot_write: return "Cannot write `" + outcome.name + "'.\n";
    }
    return {};
}

std::string postscript_string(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '\\' || c == '(' || c == ')') out += '\\';
        out += c;
    }
    return out;
}

namespace {

constexpr char kLineEnd[] = "\r\n";  // DOS text

bool read_file(const std::string& name, std::string& text) {
    common::File file = common::open_file(name, "rb");
    if (!file) return false;
    text.clear();
    char buffer[8192];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, n);
    return !std::ferror(file.get());
}

// A word of the merged batch line: the interpreter must give back every "%".
std::string batch_text(const std::string& text) {
    std::string out;
    for (const char c : text) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

struct MergedNames {
    std::string postscript;
    std::string batch;
};

MergedNames merged_names(const Options& options, const Block& block) {
    std::int16_t page = 0;
    if (options.page) {
        page = *options.page;
    } else {
        // A header line with a name and a number is that of a part used in
        // different ways: it stays in a file of its page.
        ScanItems items;
        if (scan(block.header, "REM %s %d", items) != 2) return {"pall$$.ps", "gs_all.bat"};
        page = block.page;
    }
    char ps[32], bat[32];
    std::snprintf(ps, sizeof ps, "p%05d$$.ps", int{page});
    std::snprintf(bat, sizeof bat, "gs_%05d.bat", int{page});
    return {ps, bat};
}

// The merged files of a run. A batch file of many blocks writes the same
// few files over and over, so each stays open from its first use on (up to
// kMaxOpen of them, the least recently used closed first) instead of being
// opened and closed again for every block; every block's text is flushed at
// once, so that a failed write is still reported at its block.
class MergedFiles {
public:
    // Writes `text` at the end of the file, opened for appending, after
    // `prolog_if_empty` when the file is empty.
    Outcome append(const std::string& name, const std::string& text, const std::string& prolog_if_empty) {
        std::FILE* file = nullptr;
        const Outcome opened = stream(name, "ab", file);
        if (opened.failure != Failure::none) return opened;
        std::fseek(file, 0, SEEK_END);
        std::string all;
        if (!prolog_if_empty.empty() && std::ftell(file) == 0) all = prolog_if_empty;
        all += text;
        if (std::fwrite(all.data(), 1, all.size(), file) != all.size() || std::fflush(file) != 0)
            return {Failure::cannot_write, name};
        return {};
    }

    // Makes `text` the whole content of the file, created anew at its first use.
    Outcome replace(const std::string& name, const std::string& text) {
        std::FILE* file = nullptr;
        const Outcome opened = stream(name, "wb", file);
        if (opened.failure != Failure::none) return opened;
        if (std::fseek(file, 0, SEEK_SET) != 0 || std::fwrite(text.data(), 1, text.size(), file) != text.size() ||
            std::fflush(file) != 0 || ftruncate(fileno(file), static_cast<off_t>(text.size())) != 0)
            return {Failure::cannot_write, name};
        return {};
    }

    // Closes every file; the first that fails its close is reported.
    Outcome close_all() {
        Outcome outcome;
        for (auto& [name, open] : open_)
            if (!common::close_file(open.file) && outcome.failure == Failure::none) outcome = {Failure::cannot_write, name};
        open_.clear();
        return outcome;
    }

private:
    static constexpr std::size_t kMaxOpen = 16;
    struct Open {
        common::File file;
        std::uint64_t used = 0;
    };

    Outcome stream(const std::string& name, const char* mode, std::FILE*& file) {
        auto found = open_.find(name);
        if (found == open_.end()) {
            if (open_.size() >= kMaxOpen) {
                auto oldest = open_.begin();
                for (auto it = open_.begin(); it != open_.end(); ++it)
                    if (it->second.used < oldest->second.used) oldest = it;
                const bool closed = common::close_file(oldest->second.file);
                const std::string closed_name = oldest->first;
                open_.erase(oldest);
                if (!closed) return {Failure::cannot_write, closed_name};
            }
            common::File opened = common::open_file(name, mode);
            if (!opened) return {Failure::cannot_open, name};
            found = open_.emplace(name, Open{std::move(opened), 0}).first;
        }
        found->second.used = ++clock_;
        file = found->second.file.get();
        return {};
    }

    std::map<std::string, Open> open_;
    std::uint64_t clock_ = 0;
};

Outcome merge_blocks(const Options& options, MergedFiles& files);

}  // namespace

Outcome run(const Options& options) {
    MergedFiles files;
    const Outcome merged = merge_blocks(options, files);
    const Outcome closed = files.close_all();
    return merged.failure != Failure::none ? merged : closed;
}

namespace {

Outcome merge_blocks(const Options& options, MergedFiles& files) {
    std::string batch;
    if (!read_file(options.batch_file, batch)) return {Failure::cannot_open, options.batch_file};
    std::vector<std::string> output_spellings = {"-sOUTPUTFILE="};
    if (options.current_gs) output_spellings.push_back("-sOutputFile=");

    // -n: the output files of every block of a merged file, for the
    // permissions of its batch line; blocks from an earlier run included.
    std::map<std::string, std::vector<std::string>> outputs;

    std::set<std::string> checked;  // merged file names that are not the batch file
    BatchReader reader(batch);
    Block block;
    while (true) {
        const BatchReader::Status status = reader.next(block);
        if (status == BatchReader::Status::end) break;
        if (status == BatchReader::Status::incorrect) return {Failure::incorrect_version, options.batch_file};
        if (options.page && block.page != *options.page) continue;

        GsLine gs;
        if (!parse_gs_line(block.gs_line, output_spellings, gs)) return {Failure::incorrect_version, options.batch_file};
        const MergedNames names = merged_names(options, block);
        // The merged files are appended to or written anew: neither may be
        // the batch file itself, under its own name or another (each name
        // is looked at once).
        for (const std::string* name : {&names.postscript, &names.batch}) {
            if (!checked.insert(*name).second) continue;
            if (common::same_file(*name, options.batch_file)) return {Failure::cannot_open, *name};
        }

        std::vector<std::string>* block_outputs = nullptr;
        if (options.current_gs) {
            auto found = outputs.find(names.postscript);
            if (found == outputs.end()) {
                std::string earlier;
                found = outputs.emplace(names.postscript, std::vector<std::string>{}).first;
                if (read_file(names.postscript, earlier)) found->second = device_output_files(earlier);
            }
            block_outputs = &found->second;
        }

        // The output file name is read by PostScript directly, not by the
        // interpreter: its doubled "%" are undone, and it is escaped so that
        // it cannot end the string.
        const std::string output = undouble_percent(gs.output_file);
        std::string text = "userdict begin\r\ngsave\r\n";
        text += "[" + std::to_string(gs.width) + " " + std::to_string(gs.height) + "] (" + postscript_string(output) +
                ") SetDeviceForTavrel" + kLineEnd;
        for (const std::string& line : block.echo_lines) {
            text += echo_text(line);
            text += kLineEnd;
        }
        text += "grestore\r\nend\r\n";
        const Outcome merged = files.append(names.postscript, text, options.current_gs ? kCurrentGsProlog : kProlog);
        if (merged.failure != Failure::none) return merged;

        std::string line;
        for (const std::string& word : gs.kept_words) line += word + " ";
        if (block_outputs) {
            if (std::find(block_outputs->begin(), block_outputs->end(), output) == block_outputs->end())
                block_outputs->push_back(output);
            for (const std::string& name : *block_outputs) line += "--permit-file-write=" + batch_text(output_file_pattern(name)) + " ";
        }
        line += "-- " + names.postscript + kLineEnd;
        const Outcome bat = files.replace(names.batch, line);
        if (bat.failure != Failure::none) return bat;
    }
    return {};
}

}  // namespace

}  // namespace talmer
