#include "talmer.h"

#include <algorithm>
#include <cstdio>
#include <map>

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

// Writes `text` at the end of the file (or anew with "wb").
Outcome write_file(const std::string& name, const char* mode, const std::string& text,
                   const std::string& prolog_if_empty) {
    common::File file = common::open_file(name, mode);
    if (!file) return {Failure::cannot_open, name};
    std::fseek(file.get(), 0, SEEK_END);
    std::string all;
    if (!prolog_if_empty.empty() && std::ftell(file.get()) == 0) all = prolog_if_empty;
    all += text;
    const bool written = std::fwrite(all.data(), 1, all.size(), file.get()) == all.size();
    if (!common::close_file(file) || !written) return {Failure::cannot_write, name};
    return {};
}

}  // namespace

Outcome run(const Options& options) {
    std::string batch;
    if (!read_file(options.batch_file, batch)) return {Failure::cannot_open, options.batch_file};
    std::vector<std::string> output_spellings = {"-sOUTPUTFILE="};
    if (options.current_gs) output_spellings.push_back("-sOutputFile=");

    // -n: the output files of every block of a merged file, for the
    // permissions of its batch line; blocks from an earlier run included.
    std::map<std::string, std::vector<std::string>> outputs;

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
        // the batch file itself, under its own name or another.
        for (const std::string* name : {&names.postscript, &names.batch})
            if (common::same_file(*name, options.batch_file)) return {Failure::cannot_open, *name};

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
        const Outcome merged =
            write_file(names.postscript, "ab", text, options.current_gs ? kCurrentGsProlog : kProlog);
        if (merged.failure != Failure::none) return merged;

        std::string line;
        for (const std::string& word : gs.kept_words) line += word + " ";
        if (block_outputs) {
            if (std::find(block_outputs->begin(), block_outputs->end(), output) == block_outputs->end())
                block_outputs->push_back(output);
            for (const std::string& name : *block_outputs) line += "--permit-file-write=" + batch_text(output_file_pattern(name)) + " ";
        }
        line += "-- " + names.postscript + kLineEnd;
        const Outcome bat = write_file(names.batch, "wb", line, {});
        if (bat.failure != Failure::none) return bat;
    }
    return {};
}

}  // namespace talmer
