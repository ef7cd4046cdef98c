// What every manual page holds beside its description: the exit statuses,
// the files, the programs to see also, and the environment variables that
// the program reads, each of them named.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "ardith.h"
#include "brenna.h"
#include "cli.h"
#include "parcet.h"
#include "quenby.h"
#include "romdump.h"
#include "sorbel.h"
#include "talmer.h"
#include "wendal.h"

namespace {

const common::ProgramInfo* const kPrograms[] = {&sorbel::kProgram, &romdump::kProgram, &ardith::kProgram,
                                                &wendal::kProgram, &quenby::kProgram, &brenna::kProgram,
                                                &parcet::kProgram, &talmer::kProgram};

// The page's sections by heading: the roff lines after ".SH heading".
std::map<std::string, std::string> sections_of(const std::string& page) {
    std::map<std::string, std::string> sections;
    std::istringstream in(page);
    std::string line, current;
    while (std::getline(in, line)) {
        if (line.rfind(".SH ", 0) == 0) {
            current = line.substr(4);
            if (current.size() >= 2 && current.front() == '"') current = current.substr(1, current.size() - 2);
            sections[current];
        } else if (!current.empty()) {
            sections[current] += line + "\n";
        }
    }
    return sections;
}

TEST(ManualPages, HaveExitStatusFilesSeeAlsoAndTheirEnvironment) {
    for (const common::ProgramInfo* program : kPrograms) {
        SCOPED_TRACE(program->name);
        std::ifstream file(std::string(kt_test::kSourceDir) + "/man/" + program->name + ".1");
        ASSERT_TRUE(file) << "no manual page";
        std::ostringstream page;
        page << file.rdbuf();
        const auto sections = sections_of(page.str());
        for (const char* needed : {"EXIT STATUS", "FILES", "SEE ALSO"}) {
            const auto found = sections.find(needed);
            ASSERT_NE(found, sections.end()) << "no section " << needed;
            EXPECT_NE(found->second.find_first_not_of(" \n"), std::string::npos) << needed << " is empty";
        }
        // Every status a program ends with is 0 or 1; the page lists both.
        const std::string& status = sections.at("EXIT STATUS");
        EXPECT_NE(status.find(".TP 8\n\\fB\\%0\\fR\n"), std::string::npos) << status;
        EXPECT_NE(status.find(".TP 8\n\\fB\\%1\\fR\n"), std::string::npos) << status;

        const auto environment = sections.find("ENVIRONMENT");
        if (program->environment.empty()) {
            EXPECT_EQ(environment, sections.end()) << "an ENVIRONMENT section, but no variable is read";
            continue;
        }
        ASSERT_NE(environment, sections.end()) << "no ENVIRONMENT section";
        for (const std::string& variable : program->environment) {
            EXPECT_NE(environment->second.find("\\fB\\%" + variable + "\\fR"), std::string::npos)
                << "ENVIRONMENT does not name " << variable;
        }
    }
}

}  // namespace
