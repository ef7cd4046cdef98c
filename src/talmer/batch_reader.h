// What talmer takes from the blocks of gs_exec.bat (read by the batch file
// library's BlockReader): the gs line's words, output file and size, and the
// files that a merged PostScript file writes and runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace talmer {

// What the merged files take from a block's gs line.
struct GsLine {
    std::vector<std::string> kept_words;  // "gs" and the options that go to the merged batch line
    std::string output_file;              // the value of -sOUTPUTFILE=, as it stands in the line
    std::int16_t width = 0;               // from -g<width>x<height>
    std::int16_t height = 0;
};

enum class GsProblem {
    none,
    no_output_file,   // no -sOUTPUTFILE= among the options
    output_needs_n,   // only -sOutputFile=, which is read with -n
    no_size,          // no -g
    bad_size,         // a -g whose value does not read as width "x" height
};
// "the gs line has no -g<width>x<height>", without a line end.
std::string describe(GsProblem problem);

// Splits the gs line into words. The first word is kept, and so is every
// following option, up to the first word that is no option or begins with
// "--"; the output file option and -g are taken out. `output_file_spellings`
// are the prefixes that give the output file.
GsProblem read_gs_line(std::string_view line, const std::vector<std::string>& output_file_spellings, GsLine& gs);
// The same, true when the line has both options.
bool parse_gs_line(std::string_view line, const std::vector<std::string>& output_file_spellings, GsLine& gs);

// The files that Ghostscript opens for an output file name: a name without
// a format stands for itself ("%%" being one "%"); each format such as "%d"
// or "%03d" of a name for one file a page becomes "*".
std::string output_file_pattern(std::string_view output_file);

// The file that a line of PostScript runs: "(" name ") run" with blanks
// after it (an echo line's text ends in one), the name up to the first ")".
bool run_file_name(std::string_view text, std::string& name);

// The files a merged PostScript file's text names, fed its lines: the
// output files given to SetDeviceForTavrel and the files its lines run, in
// order, each once.
class MergedNames {
public:
    void feed(std::string_view line);
    void add_output(const std::string& name) { add(outputs_, name); }
    void add_run(const std::string& name) { add(runs_, name); }
    const std::vector<std::string>& outputs() const { return outputs_; }
    const std::vector<std::string>& runs() const { return runs_; }

private:
    static void add(std::vector<std::string>& names, const std::string& name);
    std::vector<std::string> outputs_;
    std::vector<std::string> runs_;
};

// The output file names given to SetDeviceForTavrel in a merged PostScript
// file's text, in order, each once.
std::vector<std::string> device_output_files(std::string_view merged_text);

}  // namespace talmer
