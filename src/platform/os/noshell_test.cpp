// The program never hands a command line to a shell: programs start with argument lists and the
// file commands run in-process. This test reads every C++ source of the tree and fails on calls
// that would run a shell, so that none creeps in later.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Splits a source into its code with comments and literals blanked, and the text of its string
// literals (raw strings included).
void splitSource(const std::string& src, std::string& code, std::string& literals) {
    code.assign(src.size(), ' ');
    literals.clear();
    size_t i = 0;
    const size_t n = src.size();
    while (i < n) {
        char c = src[i];
        if (c == '\n') {
            code[i++] = '\n';
        } else if (c == '/' && i + 1 < n && src[i + 1] == '/') {
            while (i < n && src[i] != '\n') ++i;
        } else if (c == '/' && i + 1 < n && src[i + 1] == '*') {
            size_t end = src.find("*/", i + 2);
            i = end == std::string::npos ? n : end + 2;
        } else if (c == 'R' && i + 1 < n && src[i + 1] == '"' && (i == 0 || !std::isalnum(static_cast<unsigned char>(src[i - 1])))) {
            size_t open = src.find('(', i + 2);
            if (open == std::string::npos) break;
            std::string delim = ")" + src.substr(i + 2, open - i - 2) + "\"";
            size_t end = src.find(delim, open + 1);
            if (end == std::string::npos) end = n;
            literals += src.substr(open + 1, end - open - 1) + "\n";
            i = end == n ? n : end + delim.size();
        } else if (c == '"' || c == '\'') {
            char q = c;
            size_t j = i + 1;
            std::string lit;
            while (j < n && src[j] != q && src[j] != '\n') {
                if (src[j] == '\\' && j + 1 < n) {
                    lit += src[j];
                    ++j;
                }
                lit += src[j++];
            }
            if (q == '"') literals += lit + "\n";
            i = j + 1;
        } else {
            code[i] = c;
            ++i;
        }
    }
}

struct Finding {
    std::string file;
    std::string what;
};

std::vector<Finding> scanTree(const fs::path& root) {
    static const std::regex calls(
        R"(\b(system|popen|_popen|_wpopen|wordexp|execl|execlp|execle|ShellExecuteA?W?|WinExec)\s*\()"
        R"(|QProcess\s*::\s*startCommand|\.startCommand\s*\()");
    // A shell named as a program: "/bin/sh", "/usr/bin/bash", or "sh" / "bash" as a whole literal.
    static const std::regex shells(R"((/bin/(ba|da|z|c|k)?sh\b)|(^(ba|da|z|c|k)?sh$))");
    std::vector<Finding> out;
    for (const char* top : {"src", "tests", "bench"}) {
        fs::path dir = root / top;
        std::error_code ec;
        if (!fs::is_directory(dir, ec)) continue;
        for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (ec) break;
            const fs::path& p = it->path();
            std::string ext = p.extension().string();
            if (ext != ".cpp" && ext != ".h" && ext != ".hpp" && ext != ".cc") continue;
            if (p.filename() == "noshell_test.cpp") continue;  // this file names what it looks for
            std::ifstream in(p, std::ios::binary);
            std::stringstream buf;
            buf << in.rdbuf();
            std::string code, literals;
            splitSource(buf.str(), code, literals);
            // Only lines that hold a key word go through the (slow) regular expressions.
            auto scan = [&](const std::string& text, const std::regex& re, std::initializer_list<const char*> keys,
                            bool quote) {
                std::istringstream lines(text);
                std::string line;
                while (std::getline(lines, line)) {
                    std::string lower = line;
                    for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                    bool candidate = false;
                    for (const char* k : keys) candidate = candidate || lower.find(k) != std::string::npos;
                    std::smatch m;
                    if (candidate && std::regex_search(line, m, re))
                        out.push_back({p.string(), quote ? "\"" + m.str() + "\"" : m.str()});
                }
            };
            scan(code, calls, {"system", "popen", "wordexp", "exec", "shell", "startcommand"}, false);
            scan(literals, shells, {"sh"}, true);
        }
    }
    return out;
}

TEST(NoShell, TheScannerFindsWhatItLooksFor) {
    std::string code, literals;
    const char* bad[] = {
        "int main() { std::system(\"ls\"); }",
        "FILE* f = popen(cmd.c_str(), \"r\");",
        "execl(path, arg, nullptr);",
        "QProcess::startCommand(line);",
    };
    static const std::regex calls(R"(\b(system|popen|execl)\s*\(|QProcess\s*::\s*startCommand)");
    for (const char* b : bad) {
        splitSource(b, code, literals);
        EXPECT_TRUE(std::regex_search(code, calls)) << b;
    }
    // Comments, literals and longer names are not calls.
    const char* fine[] = {
        "// the operating system (Linux)\nint x;",
        "/* popen( */ int y;",
        "auto s = \"system(\";",
        "std::error_code e(1, std::system_category());",
        "std::filesystem::path p;",
    };
    for (const char* f : fine) {
        splitSource(f, code, literals);
        EXPECT_FALSE(std::regex_search(code, calls)) << f;
    }
    splitSource("const char* sh = \"/bin/sh\"; // /bin/bash", code, literals);
    EXPECT_NE(literals.find("/bin/sh"), std::string::npos);
    EXPECT_EQ(literals.find("/bin/bash"), std::string::npos);
}

TEST(NoShell, NoSourceOfTheProgramStartsAShell) {
    fs::path root = QVRX_SOURCE_DIR;
    ASSERT_TRUE(fs::is_directory(root / "src" / "platform" / "os"));
    auto findings = scanTree(root);
    for (const auto& f : findings) ADD_FAILURE() << f.file << ": " << f.what;
}

}  // namespace
