#include "quenby.h"

#include <sys/stat.h>

#include <cstdio>

#include "common/files.h"
#include "config_file.h"
#include "description.h"
#include "listing.h"

namespace quenby {

std::optional<Options> parse_command_line(const std::vector<std::string>& args) {
    if (args.size() == 1) {
        Options o;
        o.mode = names_configuration(args[0]) ? Mode::list : Mode::translate;
        o.argument = args[0];
        return o;
    }
    if (args.size() == 2 && args[0] == "-r") {
        Options o;
        o.mode = Mode::list;
        o.argument = args[1];
        return o;
    }
    return std::nullopt;
}

std::string usage_text() {
    std::string s =
        "quenby  ver 2.3, file.src <-> file.cfg for tavrel.exe (TeX Device Driver)\n"
        "\t1990-91  the printer description translator for tavrel\n"
        "\t1992-93  the listing, and the POSIX edition\n"
        "\nUsage: quenby file\n\t\tTranslate file.src to file.cfg for tavrel.exe\n\n"
        "       quenby -r file\n\t\tRead file.cfg\n\n\t\t\t<<< key words >>>\n";
    for (std::string_view k : kKeyWords) {
        s += k;
        if (k.size() < 16) s.append(16 - k.size(), ' ');
    }
    s += "\n\nupper_position  ";
    for (std::size_t i = 0; i < 4; ++i) {
        if (i > 0) s += " / ";
        s += kUpperPositionWords[i].word;
    }
    s += "\n\t\t(";
    s += kUpperPositionWords[4].word;
    s += ", ";
    s += kUpperPositionWords[5].word;
    s += ")\n";
    s += "code     \\123 (decimal), \\x12 (hexadecimal), \\012 (octal)\n"
         "special  \\ESC \\SP\n"
         "binary   \\b2 (low,high) \\B2 (high,low)\n"
         "decimal  \\d3 \\d4 \\d5 \\d?\n"
         "M T D DD DDD I followed by \\b2 ... \\d5, \\d?\n";
    return s;
}

namespace {

std::size_t last_component(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
}

bool has_extension(std::string_view name) {
    return name.find('.', last_component(name)) != std::string_view::npos;
}

// Opens a file for reading as bytes; a folder is no file to read.
common::File open_input(const std::string& name) {
    common::File file = common::open_file(name, "rb");
    struct stat st {};
    if (file && fstat(fileno(file.get()), &st) == 0 && S_ISDIR(st.st_mode)) file.reset();
    return file;
}

Outcome failed(std::string messages) {
    Outcome o;
    o.messages = std::move(messages);
    return o;
}

Outcome translate_file(const std::string& argument) {
    const std::string source = source_name(argument);
    const std::string output = output_name(source);
    common::File in = open_input(source);
    if (!in) return failed(source + " doesn't exist!\n");
    // The run never truncates its own description, whatever name reaches it.
    if (common::same_file(in.get(), output)) {
        return failed("Cannot open " + output + ": it is the same file as " + source + "!");
    }
    common::File out = common::open_file(output, "wb");
    if (!out) return failed("Cannot open " + output + "!");

    FileSource bytes(in.get());
    const Translation translation = translate(bytes);
    if (bytes.failed()) return failed("Cannot read " + source + "!\n");
    if (!translation.ok) return failed(translation.messages);

    const std::size_t written = std::fwrite(translation.image.data(), 1, translation.image.size(), out.get());
    if (!common::close_file(out) || written != translation.image.size()) {
        return failed("Cannot write data to " + output + "!");
    }
    Outcome o;
    o.status = 0;
    o.messages = output + " is made!";
    return o;
}

Outcome list_file(const std::string& argument) {
    const std::string name = listing_name(argument);
    common::File in = open_input(name);
    if (!in) return failed(name + " doesn't exist!\n");
    std::string data(kImageSize, '\0');
    const std::size_t size = std::fread(data.data(), 1, data.size(), in.get());
    if (std::ferror(in.get())) return failed("Cannot read " + name + "!\n");
    data.resize(size);

    const Listing listing = list_configuration(data);
    Outcome o;
    o.listing = listing.lines;
    switch (listing.failure) {
        case ListingFailure::none: o.status = 0; break;
        case ListingFailure::old_version: o.messages = "This is made by old version.\n"; break;
        case ListingFailure::not_config: o.messages = "This is not the cfg file for tavrel.\n"; break;
        case ListingFailure::damaged:
            o.messages = name + " is damaged: its data ends too early, at offset " +
                         std::to_string(listing.data_size) + "!\n";
            break;
    }
    return o;
}

}  // namespace

bool names_configuration(std::string_view argument) {
    const std::string_view last = argument.substr(last_component(argument));
    for (std::size_t i = 0; i < last.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(last[i]);
        if (c >= 0x80) return false;
        if (c == '.') return last.substr(i) == ".cfg";
    }
    return false;
}

std::string source_name(std::string_view argument) {
    std::string name(argument);
    if (!has_extension(name)) name += ".src";
    return name;
}

std::string output_name(std::string_view source) {
    std::string name(source);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot < last_component(name)) return name + ".cfg";
    return name.substr(0, dot + 1) + "cfg";
}

std::string listing_name(std::string_view argument) {
    std::string name(argument);
    if (!has_extension(name)) name += ".cfg";
    return name;
}

Outcome run(const Options& options) {
    return options.mode == Mode::list ? list_file(options.argument) : translate_file(options.argument);
}

}  // namespace quenby
