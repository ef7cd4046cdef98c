#include "talmer.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <sys/file.h>
#include <sys/stat.h>

#include "batchfile/whole_append.h"
#include "common/dos_number.h"
#include "common/failure.h"
#include "common/files.h"

namespace talmer {

const char kUsageText[] =
    "talmer : Merge output of `parcet'.  Version 0.1, April 1993, for POSIX systems\n"
    "Usage    : talmer [-p<page_number>] [batch file]\n"
    "           default name of batch file is \"gs_exec.bat\".\n";

namespace {

const char kHelpText[] =
    "Usage: talmer [-h] [-p<page_number>] [-n] [batch file]\n"
    "Merges the blocks of a batch file written by parcet into one PostScript file\n"
    "and a one-line batch file, so that Ghostscript runs once for all parts.\n"
    "\n"
    "  -h               the usage text (status 0)\n"
    "  -p<page_number>  only that page's blocks, into p%05d$$.ps and gs_%05d.bat\n"
    "  -n               for current Ghostscript: a prolog that also sets the media\n"
    "                   size, -sOutputFile= read beside -sOUTPUTFILE=, and the\n"
    "                   batch line permits writing the output files and reading\n"
    "                   the files the parts run (never -dNOSAFER)\n"
    "  batch file       the blocks to merge (default gs_exec.bat)\n"
    "  --help           this text\n"
    "  --version        the version\n"
    "\n"
    "Without -p every block goes to pall$$.ps and gs_all.bat, except a part used\n"
    "in different ways, which goes to the files of its page. Each block reaches\n"
    "its merged file whole or not at all.\n";

common::Outcome usage(int status, const std::string& before = {}) {
    return {status, before + kUsageText, common::Stream::err};
}

}  // namespace

const common::ProgramInfo kProgram{"talmer", "talmer 0.1 (April 1993), for POSIX systems\n", kHelpText, nullptr, {}};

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

common::Parsed<Options> parse_command_line(const common::CommandLine& command_line) {
    using Parsed = common::Parsed<Options>;
    const std::vector<std::string>& args = command_line.args;
    Options options;
    std::size_t i = 0;
    for (; i < args.size() && !args[i].empty() && args[i][0] == '-'; ++i) {
        const std::string& a = args[i];
        switch (a.size() > 1 ? a[1] : '\0') {
            case 'h': return Parsed::end_with(usage(0));
            case 'p': {
                const common::DosNumber n = common::parse_dos_number(std::string_view(a).substr(2));
                if (n.length == 0 || n.value <= 0) return Parsed::end_with(usage(1));
                options.page = n.value;
                break;
            }
            case 'n': options.current_gs = true; break;
            default: return Parsed::end_with(usage(1, "Unknown flag `" + a + "'.\n"));
        }
    }
    if (args.size() - i > 1) return Parsed::end_with(usage(1, "Too many arguments."));
    if (args.size() - i == 1) options.batch_file = args[i];
    return Parsed::run_with(options);
}

namespace {

using common::Stream;

// Every failure of a run: the exit status, the stream, the message. %1 is
// the file the result names, %2 its line, %3 the reason. The first two are
// the DOS program's own messages (the second with a line added that says
// where); the others were added and read "talmer: what failed: why".
const common::FailureTable<Failure, 5> kFailures{{{
    {Failure::cannot_open, {1, Stream::err, "Cannot open `%1'.\n"}},
    {Failure::incorrect_version,
     {1, Stream::err, "`%1' seems created by old or incorrect version of parcet.\ntalmer: %1 line %2: %3\n"}},
    {Failure::cannot_write, {1, Stream::err, "talmer: cannot write %1, which is as it was before the block: %3\n"}},
    {Failure::interrupted,
     {1, Stream::err, "talmer: writing %1 was stopped, and it is as it was before the block: %3\n"}},
    {Failure::none, {0, Stream::err, ""}},
}}};

}  // namespace

std::string failure_message(const Result& result) {
    return common::fill_message(kFailures[result.failure].text,
                                {result.name, std::to_string(result.line), result.expected});
}

common::Outcome failure_outcome(const Result& result) {
    const common::FailureRow& row = kFailures[result.failure];
    return {row.status, failure_message(result), row.stream};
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

struct MergedFileNames {
    std::string postscript;
    std::string batch;
};

MergedFileNames merged_names(const Options& options, const batchfile::BlockHead& head) {
    std::int16_t page = 0;
    if (options.page) {
        page = *options.page;
    } else {
        // A header line with a name and a number is that of a part used in
        // different ways: it stays in a file of its page.
        batchfile::ScanItems items;
        if (batchfile::scan(head.header, "REM %s %d", items) != 2) return {"pall$$.ps", "gs_all.bat"};
        page = head.page;
    }
    char ps[32], bat[32];
    std::snprintf(ps, sizeof ps, "p%05d$$.ps", int{page});
    std::snprintf(bat, sizeof bat, "gs_%05d.bat", int{page});
    return {ps, bat};
}

Result cannot_write(const std::string& name, int error) {
    return {Failure::cannot_write, name, 0, error != 0 ? std::strerror(error) : "the disk took fewer bytes"};
}

Result append_failure(batchfile::AppendStatus status, const std::string& name) {
    switch (status) {
        case batchfile::AppendStatus::ok: return {};
        case batchfile::AppendStatus::failed: return cannot_write(name, errno);
        case batchfile::AppendStatus::interrupted:
            return {Failure::interrupted, name, 0, strsignal(batchfile::stop_signal())};
    }
    return {};
}

// The merged files of a run. A batch file of many blocks writes the same
// few files over and over, so each PostScript file stays open (and locked)
// from its first use on, up to kMaxOpen of them, the least recently used
// closed first. Every block is appended whole; every batch line is put in
// place whole, written beside its name and renamed, and only when it
// differs from the line the file got last.
class MergedFiles {
public:
    // Appends the block (its head, the spooled echo text, its tail) to the
    // file, after `prolog` when the file is empty.
    Result append(const std::string& name, const std::string& prolog, const std::string& head,
                  const batchfile::Spool& body, const std::string& tail) {
        batchfile::LockedFile* file = nullptr;
        const Result opened = stream(name, file);
        if (opened.failure != Failure::none) return opened;
        const std::string start = file->length() <= 0 ? prolog + head : head;
        return append_failure(file->append(start, &body, tail), name);
    }

    // Makes `text` the whole content of the batch file.
    Result replace(const std::string& name, const std::string& text) {
        auto found = written_.find(name);
        if (found != written_.end() && found->second == text) return {};
        struct stat st {};
        if (stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {Failure::cannot_open, name};
        common::ReplacingOutput output;
        if (!output.open(name, "wb")) return {Failure::cannot_open, name};
        if (!common::write_all(output.file(), text) || !output.commit()) return cannot_write(name, errno);
        written_[name] = text;
        return {};
    }

    void close_all() { open_.clear(); }

private:
    static constexpr std::size_t kMaxOpen = 16;
    struct Open {
        std::unique_ptr<batchfile::LockedFile> file;
        std::uint64_t used = 0;
    };

    Result stream(const std::string& name, batchfile::LockedFile*& file) {
        auto found = open_.find(name);
        if (found == open_.end()) {
            if (open_.size() >= kMaxOpen) {
                auto oldest = open_.begin();
                for (auto it = open_.begin(); it != open_.end(); ++it)
                    if (it->second.used < oldest->second.used) oldest = it;
                open_.erase(oldest);
            }
            auto opened = std::make_unique<batchfile::LockedFile>();
            struct stat st {};
            if ((stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) || !opened->open(name))
                return {Failure::cannot_open, name};
            found = open_.emplace(name, Open{std::move(opened), 0}).first;
        }
        found->second.used = ++clock_;
        file = found->second.file.get();
        return {};
    }

    std::map<std::string, Open> open_;
    std::map<std::string, std::string> written_;
    std::uint64_t clock_ = 0;
};

// -n: the names of an existing merged file, read a line at a time.
MergedNames names_in(const std::string& merged_file) {
    MergedNames names;
    common::File file = common::open_input(merged_file);
    if (!file) return names;
    std::string line;
    for (;;) {
        const common::LineStatus status = common::read_line(file.get(), line, batchfile::kMaxReadLine);
        if (status == common::LineStatus::end || status == common::LineStatus::error) break;
        if (status == common::LineStatus::too_long) {
            int c;
            while ((c = getc_unlocked(file.get())) != EOF && c != '\n') {
            }
            continue;
        }
        names.feed(line);
        if (status == common::LineStatus::last) break;
    }
    return names;
}

Result incorrect(const Options& options, const batchfile::Problem& problem) {
    const std::string text = batchfile::describe(problem);
    // describe() gives "line N: what"; the line number is kept apart.
    const std::size_t colon = text.find(": ");
    return {Failure::incorrect_version, options.batch_file, problem.line,
            colon == std::string::npos ? text : text.substr(colon + 2)};
}

Result merge_blocks(const Options& options, MergedFiles& files) {
    common::File batch = common::open_input(options.batch_file);
    if (!batch) return {Failure::cannot_open, options.batch_file};
    // A parcet appending meanwhile holds the exclusive lock: its block is
    // read whole or not at all.
    while (flock(fileno(batch.get()), LOCK_SH) != 0 && errno == EINTR) {
    }
    std::vector<std::string> output_spellings = {"-sOUTPUTFILE="};
    if (options.current_gs) output_spellings.push_back("-sOutputFile=");

    // -n: the output files and the files run of every block of a merged
    // file, for the permissions of its batch line; blocks from an earlier
    // run included.
    std::map<std::string, MergedNames> names_of;

    std::set<std::string> checked;  // merged file names that are not the batch file
    batchfile::BlockReader reader(batch.get());
    batchfile::Spool body;
    bool spool_open = false;
    batchfile::BlockHead head;
    std::string_view line;
    std::vector<std::string> runs;
    // The text of a block's echo lines, gathered here and written to the
    // spool a megabyte at a time.
    constexpr std::size_t kFlushAt = 1 << 20;
    std::string text;
    text.reserve(kFlushAt + batchfile::kMaxReadLine + 2);
    while (true) {
        const batchfile::BlockReader::Status status = reader.begin(head);
        if (status == batchfile::BlockReader::Status::end) break;
        if (status == batchfile::BlockReader::Status::incorrect) return incorrect(options, reader.problem());
        const bool wanted = !options.page || head.page == *options.page;
        const MergedFileNames names = merged_names(options, head);
        if (wanted) {
            if (!spool_open && !(spool_open = body.open("."))) return cannot_write(names.postscript, errno);
            if (!body.clear()) return cannot_write(names.postscript, errno);
        }
        // The echo lines' text goes to the spool as it is read: a block of
        // any size is merged in a fixed amount of memory.
        runs.clear();
        batchfile::BlockReader::Line kind;
        while ((kind = reader.next(line)) == batchfile::BlockReader::Line::echo ||
               kind == batchfile::BlockReader::Line::empty_file) {
            // A part file made empty adds nothing to the merged text.
            if (!wanted || kind == batchfile::BlockReader::Line::empty_file) continue;
            const std::size_t at = text.size();
            batchfile::append_echo_text(line, text);
            std::string run;
            if (options.current_gs && run_file_name(std::string_view(text).substr(at), run)) runs.push_back(run);
            text.append(kLineEnd, 2);
            if (text.size() >= kFlushAt) {
                if (!common::write_all(body.fd(), text.data(), text.size())) return cannot_write(names.postscript, errno);
                text.clear();
            }
        }
        if (kind == batchfile::BlockReader::Line::incorrect) return incorrect(options, reader.problem());
        if (!wanted) continue;
        if (!common::write_all(body.fd(), text.data(), text.size()) || !body.flush())
            return cannot_write(names.postscript, errno);
        text.clear();

        GsLine gs;
        const GsProblem problem = read_gs_line(line, output_spellings, gs);
        if (problem != GsProblem::none)
            return {Failure::incorrect_version, options.batch_file, reader.line_number(), describe(problem)};
        // The merged files are appended to or written anew: neither may be
        // the batch file itself, under its own name or another (each name
        // is looked at once).
        for (const std::string* name : {&names.postscript, &names.batch}) {
            if (!checked.insert(*name).second) continue;
            if (common::same_file(*name, options.batch_file)) return {Failure::cannot_open, *name};
        }

        MergedNames* block_names = nullptr;
        if (options.current_gs) {
            auto found = names_of.find(names.postscript);
            if (found == names_of.end()) found = names_of.emplace(names.postscript, names_in(names.postscript)).first;
            block_names = &found->second;
        }

        // The output file name is read by PostScript directly, not by the
        // interpreter: its doubled "%" are undone, and it is escaped so that
        // it cannot end the string.
        const std::string output = batchfile::undouble_percent(gs.output_file);
        const std::string block_head = "userdict begin\r\ngsave\r\n[" + std::to_string(gs.width) + " " +
                                       std::to_string(gs.height) + "] (" + postscript_string(output) +
                                       ") SetDeviceForTavrel" + kLineEnd;
        const Result merged = files.append(names.postscript, options.current_gs ? kCurrentGsProlog : kProlog,
                                           block_head, body, "grestore\r\nend\r\n");
        if (merged.failure != Failure::none) return merged;

        std::string batch_line;
        for (const std::string& word : gs.kept_words) batch_line += word + " ";
        if (block_names != nullptr) {
            block_names->add_output(output);
            for (const std::string& run : runs) block_names->add_run(run);
            for (const std::string& name : block_names->outputs())
                batch_line += "--permit-file-write=" + batchfile::double_percent(output_file_pattern(name)) + " ";
            for (const std::string& name : block_names->runs())
                batch_line += "--permit-file-read=" + batchfile::double_percent(name) + " ";
        }
        batch_line += "-- " + names.postscript + kLineEnd;
        const Result bat = files.replace(names.batch, batch_line);
        if (bat.failure != Failure::none) return bat;
    }
    return {};
}

}  // namespace

Result merge(const Options& options) {
    MergedFiles files;
    const Result result = merge_blocks(options, files);
    files.close_all();
    return result;
}

common::Outcome run(const Options& options, const common::Console&) {
    const Result result = merge(options);
    if (result.failure == Failure::none) return {};
    return failure_outcome(result);
}

}  // namespace talmer
