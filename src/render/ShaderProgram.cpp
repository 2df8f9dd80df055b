/*
 * Builds a single-stage GLSL program from a file and its includes, sets its parameters and
 * rebuilds it when a file changes. compile() expands the includes into one text, adds the version,
 * the stage define and a main(), links it, and then joins the uniforms found in the text with
 * those the linker reports to fill parameters_. The setters look names up in that map, and bind()
 * uses it to restore the textures. Members are replaced only after a successful build, so a failed
 * reload leaves the running program, its parameters and its file times as they were.
 */
#include "render/ShaderProgram.h"

#include "loaders/FileReading.h"
#include "settings/Log.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

namespace tsr {

namespace fs = std::filesystem;

namespace {

// Fragment samplers count up from 0 and vertex samplers from 32, so a pair of programs shares no
// unit as long as the fragment program uses at most 32 samplers.
constexpr int firstFragmentUnit = 0;
// vertex samplers keep clear of the fragment program's units
constexpr int firstVertexUnit = 32;
// The main file has depth 0, so depth 32 is still accepted and 33 fails. Circular includes are
// already stopped by the set of seen files; this bounds long chains.
constexpr int maxIncludeDepth = 32;

std::string trim(const std::string& s) {
    const auto begin = s.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return {};
    const auto end = s.find_last_not_of(" \t\r\n");
    return s.substr(begin, end - begin + 1);
}

// Searching backwards from position 0 can match only at the start, so the rest of the string is
// not scanned.
bool startsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

/// A preprocessed program source: the text for the compiler and the files it came from.
struct ExpandedSource {
    // Used when the main file does not begin with a #version line of its own.
    std::string version = "#version 130";
    std::string body;
    std::vector<std::string> files;  // index = GLSL source-string number of #line
    std::vector<fs::path> paths;
    std::string error;
    int lineOffset = -1;  // before GLSL 3.30 "#line N" numbers the following line N + 1

    std::string lineDirective(int line, int index) const {
        return "#line " + std::to_string(line + lineOffset) + " " + std::to_string(index) + "\n";
    }
};

/// The #version line if it is the first code of the file (comments and blank lines may precede it).
std::string leadingVersion(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const std::string t = trim(line);
        if (t.empty() || startsWith(t, "//")) continue;
        // The first line that is neither blank nor a // comment decides; a #version further down
        // is not looked for.
        return startsWith(t, "#version") ? t : std::string();
    }
    return {};
}

// Only a regular file of bounded size: a FIFO in place of a shader would block the start for good.
bool readFile(const fs::path& path, std::string& text) {
    return readWholeFile(path.string(), text, kMaxShaderFileBytes);
}

// Appends the file to out.body line by line and calls itself at each #include, so included text
// lands where the directive stood. Conditionals are not evaluated here: an #include inside an
// inactive #if is still opened and has to exist. On failure out.error holds the reason and the
// partly filled body must not be used.
bool expand(const fs::path& path, const std::string& displayName, int depth, ExpandedSource& out,
            std::set<std::string>& seen) {
    if (depth > maxIncludeDepth) {
        out.error = displayName + ": includes nested too deeply";
        return false;
    }
    std::string text;
    if (!readFile(path, text)) {
        out.error = "cannot open " + displayName;
        return false;
    }
    // Taken before the push, so it is this file's own position in out.files. It must stay equal to
    // the source-string number, because translateListing() turns that number back into a name.
    const int index = static_cast<int>(out.files.size());
    out.files.push_back(displayName);
    out.paths.push_back(path);
    if (depth == 0) {
        if (const std::string v = leadingVersion(text); !v.empty()) out.version = v;
        const auto digits = out.version.find_first_of("0123456789");
        // "#version 330 core" gives 330, since atoi stops at the blank. A #version line without
        // digits counts as 110.
        const int number = digits == std::string::npos ? 110 : std::atoi(out.version.c_str() + digits);
        // Has to be settled before the first lineDirective() call below, which adds it to the line
        // number.
        out.lineOffset = number >= 330 ? 0 : -1;
    }
    out.body += out.lineDirective(1, index);

    std::istringstream lines(text);
    std::string line;
    int lineNumber = 0;
    while (std::getline(lines, line)) {
        ++lineNumber;
        const std::string t = trim(line);
        if (startsWith(t, "#version")) {
            // moved to the very top (the stage define must follow it); only the main file's counts
            out.body += "\n";
            continue;
        }
        if (!startsWith(t, "#include")) {
            out.body += line;
            out.body += "\n";
            continue;
        }
        const auto open = t.find('"');
        // When there is no opening quote, close becomes npos as well, so the single test below
        // covers both a missing opening and a missing closing quote.
        const auto close = open == std::string::npos ? open : t.find('"', open + 1);
        if (close == std::string::npos) {
            out.error = displayName + ":" + std::to_string(lineNumber) + ": malformed #include";
            return false;
        }
        const std::string name = t.substr(open + 1, close - open - 1);
        // Names are resolved against the folder of the including file, not against the working
        // directory.
        const fs::path includePath = path.parent_path() / name;
        std::error_code ec;
        const fs::path canonical = fs::weakly_canonical(includePath, ec);
        // The canonical path makes two spellings of one file, such as "a.glsl" and
        // "sub/../a.glsl", the same key. If it cannot be worked out, the path cleaned up as text
        // stands in for it.
        const std::string key = ec ? includePath.lexically_normal().string() : canonical.string();
        if (seen.insert(key).second) {
            // The name for listings is built in the same relative way as the path, so messages
            // show the include as seen from the main file's name.
            const std::string includeName = (fs::path(displayName).parent_path() / name).generic_string();
            if (!expand(includePath, includeName, depth + 1, out, seen)) return false;
        }
        // each file once: a second include of the same file adds nothing
        out.body += out.lineDirective(lineNumber + 1, index);
    }
    return true;
}

/// Removes // and /* */ comments, keeping line breaks so that line numbers stay.
std::string stripComments(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '/' && i + 1 < s.size() && s[i + 1] == '/') {
            while (i < s.size() && s[i] != '\n') ++i;
            // The loop stopped on the line break, which the for loop is about to step over, so it
            // is put back here. A comment that ends with the text adds none.
            if (i < s.size()) out += '\n';
        } else if (s[i] == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            i += 2;
            while (i + 1 < s.size() && !(s[i] == '*' && s[i + 1] == '/')) {
                if (s[i] == '\n') out += '\n';
                ++i;
            }
            // Moves from the '*' to the closing '/', which the for loop then passes. For a comment
            // that is never closed this reaches the end of the text.
            ++i;
            out += ' ';
        } else {
            out += s[i];
        }
    }
    return out;
}

bool isIdentifierChar(char c) {
    // The cast is needed because isalnum() is undefined for negative values, which a plain char
    // can have for non-ASCII bytes.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool isWord(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), isIdentifierChar);
}

/// Evaluates the simple #if forms (defined X, !defined X, a number, a macro); nullopt when unsure.
std::optional<bool> evaluate(const std::string& expression,
                             const std::map<std::string, std::string>& defines) {
    std::string e = trim(expression);
    bool negate = false;
    if (!e.empty() && e[0] == '!') {
        negate = true;
        e = trim(e.substr(1));
    }
    // The character after "defined" is checked so that a macro named "definedX" is not taken for
    // the operator.
    if (startsWith(e, "defined") && (e.size() == 7 || !isIdentifierChar(e[7]))) {
        std::string name = trim(e.substr(7));
        if (!name.empty() && name.front() == '(' && name.back() == ')')
            name = trim(name.substr(1, name.size() - 2));
        // Compound conditions end here: "defined(A) && defined(B)" loses its outer brackets,
        // leaving "A) && defined(B", which is not a word, so the answer is unsure.
        if (!isWord(name)) return std::nullopt;
        const bool d = defines.count(name) != 0;
        return negate ? !d : d;
    }
    if (negate || !isWord(e)) return std::nullopt;
    if (std::isdigit(static_cast<unsigned char>(e[0]))) return std::atol(e.c_str()) != 0;
    const auto it = defines.find(e);
    // As in the preprocessor, an identifier without a definition counts as 0.
    if (it == defines.end()) return false;
    const std::string v = trim(it->second);
    // Only a value that starts with a digit is read; one that names another macro or opens a
    // bracket is left as unsure.
    if (v.empty() || !std::isdigit(static_cast<unsigned char>(v[0]))) return std::nullopt;
    return std::atol(v.c_str()) != 0;
}

/// The code of the stage: preprocessor conditionals resolved as far as they can be (unsure = kept).
std::string activeCode(const std::string& source, const std::string& stageDefine) {
    // One open #if. `parent` tells whether the surrounding code is kept, `active` whether the
    // current branch is, `taken` whether a branch has already been chosen, and `unsure` that some
    // condition could not be evaluated.
    struct Condition {
        bool parent;
        bool active;
        bool taken;
        bool unsure;
    };
    // The same define that compile() puts in front of the body, so stage-specific blocks resolve
    // as they do for the compiler.
    std::map<std::string, std::string> defines{{stageDefine, "1"}};
    std::vector<Condition> stack;
    const auto active = [&] { return stack.empty() || stack.back().active; };
    std::istringstream lines(stripComments(source));
    std::string line;
    std::string code;
    while (std::getline(lines, line)) {
        const std::string t = trim(line);
        if (t.empty() || t[0] != '#') {
            if (active()) code += line + "\n";
            continue;
        }
        std::string directive = trim(t.substr(1));
        // The bracket ends the word too, so "#if(X)" splits into "if" and "(X)".
        const auto space = directive.find_first_of(" \t(");
        const std::string rest = space == std::string::npos ? "" : trim(directive.substr(space));
        directive = directive.substr(0, space);
        if (directive == "ifdef" || directive == "ifndef" || directive == "if") {
            std::optional<bool> c;
            if (directive == "ifdef") c = defines.count(rest) != 0;
            if (directive == "ifndef") c = defines.count(rest) == 0;
            if (directive == "if") c = evaluate(rest, defines);
            const bool parent = active();
            // An unsure condition counts as true, but a branch inside dropped code stays dropped
            // whatever its own condition says.
            stack.push_back({parent, parent && c.value_or(true), c.value_or(true), !c.has_value()});
        } else if ((directive == "elif" || directive == "else") && !stack.empty()) {
            Condition& top = stack.back();
            std::optional<bool> c = true;
            if (directive == "elif") c = evaluate(rest, defines);
            if (top.unsure || !c.has_value()) {
                // Once a condition is unsure, this branch and the later ones of the same #if are
                // kept as far as the parent is. That may list uniforms the compiler does not see,
                // which compile() tolerates; leaving some out would lose their declaration order.
                top.active = top.parent;
                top.unsure = true;
            } else {
                // After a true #ifdef, `taken` is set, so its #else becomes inactive. After a
                // false one, the #else is the first branch taken.
                top.active = top.parent && !top.taken && *c;
                top.taken = top.taken || *c;
            }
        } else if (directive == "endif" && !stack.empty()) {
            stack.pop_back();
        } else if (directive == "define" && active()) {
            // "#define N 2" stores " 2" under N, and evaluate() trims it. For a function-like
            // macro the value starts with the bracket, which evaluate() treats as unsure.
            const auto end = rest.find_first_of(" \t(");
            defines[rest.substr(0, end)] = end == std::string::npos ? "" : rest.substr(end);
        } else if (directive == "undef" && active()) {
            defines.erase(rest);
        }
    }
    return code;
}

/// The identifiers and single punctuation characters of `text`.
std::vector<std::string> tokens(const std::string& text) {
    // "vec3 a[4]" becomes "vec3", "a", "[", "4", "]". Numbers are made of identifier characters,
    // so they come out as whole words.
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
        if (std::isspace(static_cast<unsigned char>(text[i]))) {
            ++i;
        } else if (isIdentifierChar(text[i])) {
            size_t j = i;
            while (j < text.size() && isIdentifierChar(text[j])) ++j;
            out.push_back(text.substr(i, j - i));
            i = j;
        } else {
            out.push_back(std::string(1, text[i++]));
        }
    }
    return out;
}

/// Names of the uniforms declared in `code`, in order of declaration.
std::vector<std::string> declaredUniforms(const std::string& code) {
    static const std::set<std::string> qualifiers{"lowp", "mediump", "highp", "const", "flat", "smooth"};
    std::vector<std::string> names;
    // The steps of 7 are the length of "uniform". The two word checks below reject names that
    // merely contain it, such as "uniformScale".
    for (size_t at = code.find("uniform"); at != std::string::npos; at = code.find("uniform", at + 7)) {
        const bool wordStart = at == 0 || !isIdentifierChar(code[at - 1]);
        const bool wordEnd = at + 7 >= code.size() || !isIdentifierChar(code[at + 7]);
        if (!wordStart || !wordEnd) continue;
        const size_t end = code.find_first_of(";{", at);
        if (end == std::string::npos || code[end] == '{') continue;  // uniform blocks are not parameters
        // For "uniform highp vec4 a, b[2];" the tokens are highp, vec4, a, the comma, b and the
        // array part. The qualifier and the type are skipped, and a and b are recorded.
        const std::vector<std::string> t = tokens(code.substr(at + 7, end - at - 7));
        size_t i = 0;
        if (i < t.size() && t[i] == "layout") {
            while (i < t.size() && t[i] != ")") ++i;
            ++i;
        }
        while (i < t.size() && qualifiers.count(t[i])) ++i;
        ++i;  // the type
        // declarators: name [array] [= initialiser], separated by commas outside brackets
        int depth = 0;
        bool expectName = true;
        for (; i < t.size(); ++i) {
            const std::string& k = t[i];
            if (k == "(" || k == "[") ++depth;
            if (k == ")" || k == "]") --depth;
            if (depth == 0 && k == ",") {
                expectName = true;
                continue;
            }
            if (expectName && depth == 0 && isWord(k)) {
                names.push_back(k);
                // Only the first word after a comma is the name; those that follow belong to its
                // initialiser.
                expectName = false;
            }
        }
    }
    return names;
}

/// Replaces the compiler's "N:line(col)" source numbers by file names.
std::string translateListing(const std::string& listing, const std::vector<std::string>& files) {
    const auto digitsFrom = [](const std::string& s, size_t i) {
        size_t j = i;
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
        return j;
    };
    std::string out;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        for (size_t i = 0; i < line.size(); ++i) {
            // A source number is accepted only at the start of a line or after white space, so
            // digits inside a word or a longer number are not taken.
            if (i > 0 && !std::isspace(static_cast<unsigned char>(line[i - 1]))) continue;
            const size_t colon = digitsFrom(line, i);
            if (colon == i || colon >= line.size() || line[colon] != ':') continue;
            const size_t paren = digitsFrom(line, colon + 1);
            if (paren == colon + 1 || paren >= line.size() || line[paren] != '(') continue;
            const size_t index = std::stoul(line.substr(i, colon - i));
            // With files[0] = "a.glsl", "0:12(5): error" becomes "a.glsl:12(5): error". An index
            // beyond the list leaves the line as it is.
            if (index < files.size()) line = line.substr(0, i) + files[index] + line.substr(colon);
            break;
        }
        out += line + "\n";
    }
    return out;
}

// Returns the texture target to bind for a sampler type. The 0 of the default case means "not a
// sampler": compile() then assigns no unit and setTexture() reports an error, so a further sampler
// kind needs a case here before it can be used.
GLenum samplerTarget(GLenum type) {
    switch (type) {
        case GL_SAMPLER_1D:
        case GL_SAMPLER_1D_SHADOW:
        case GL_INT_SAMPLER_1D:
        case GL_UNSIGNED_INT_SAMPLER_1D:
            return GL_TEXTURE_1D;
        case GL_SAMPLER_2D:
        case GL_SAMPLER_2D_SHADOW:
        case GL_INT_SAMPLER_2D:
        case GL_UNSIGNED_INT_SAMPLER_2D:
            return GL_TEXTURE_2D;
        case GL_SAMPLER_3D:
        case GL_INT_SAMPLER_3D:
        case GL_UNSIGNED_INT_SAMPLER_3D:
            return GL_TEXTURE_3D;
        case GL_SAMPLER_CUBE:
        case GL_SAMPLER_CUBE_SHADOW:
            return GL_TEXTURE_CUBE_MAP;
        case GL_SAMPLER_2D_RECT:
        case GL_SAMPLER_2D_RECT_SHADOW:
            return GL_TEXTURE_RECTANGLE;
        case GL_SAMPLER_1D_ARRAY:
        case GL_SAMPLER_1D_ARRAY_SHADOW:
            return GL_TEXTURE_1D_ARRAY;
        case GL_SAMPLER_2D_ARRAY:
        case GL_SAMPLER_2D_ARRAY_SHADOW:
        case GL_INT_SAMPLER_2D_ARRAY:
        case GL_UNSIGNED_INT_SAMPLER_2D_ARRAY:
            return GL_TEXTURE_2D_ARRAY;
        default:
            return 0;
    }
}

/// Components of a float, int or bool uniform type; 16 for mat4; 0 for anything else.
int components(GLenum type, bool* isFloat) {
    *isFloat = true;
    // The float types are tried first. The second switch runs only when none matched, with
    // *isFloat already cleared, and covers the int and bool types.
    switch (type) {
        case GL_FLOAT:
            return 1;
        case GL_FLOAT_VEC2:
            return 2;
        case GL_FLOAT_VEC3:
            return 3;
        case GL_FLOAT_VEC4:
            return 4;
        case GL_FLOAT_MAT4:
            return 16;
        default:
            break;
    }
    *isFloat = false;
    switch (type) {
        case GL_INT:
        case GL_BOOL:
            return 1;
        case GL_INT_VEC2:
        case GL_BOOL_VEC2:
            return 2;
        case GL_INT_VEC3:
        case GL_BOOL_VEC3:
            return 3;
        case GL_INT_VEC4:
        case GL_BOOL_VEC4:
            return 4;
        default:
            return 0;
    }
}

}  // namespace

// A failed build does not throw; the result is kept in compiled_. The context must outlive the
// program, which holds a reference to it.
ShaderProgram::ShaderProgram(std::string fileName, ShaderStage stage, ShaderContext& context)
    : context_(context), fileName_(std::move(fileName)), stage_(stage) {
    compiled_ = compile();
}

const char* ShaderProgram::entryName() const {
    return stage_ == ShaderStage::Fragment ? "fragment_main" : "vertex_main";
}

// Works on local objects throughout and moves them into the members at the end. Returning false
// therefore leaves the object untouched, which reload() relies on.
bool ShaderProgram::compile() {
    ExpandedSource source;
    std::set<std::string> seen;
    const fs::path path(fileName_);
    std::error_code ec;
    // The main file counts as seen from the start, so an include that leads back to it adds
    // nothing.
    seen.insert(fs::weakly_canonical(path, ec).string());
    bool ok = expand(path, fs::path(fileName_).generic_string(), 0, source, seen);

    // times first: a save while compiling then shows up at the next reload
    std::vector<FileTime> times;
    for (const fs::path& p : source.paths) times.push_back({p, {}});
    if (ok && !readTimes(times)) {
        ok = false;
        source.error = "cannot read the write time of " + fileName_;
    }

    const std::string stageDefine = stage_ == ShaderStage::Vertex ? "TSR_VERTEX" : "TSR_FRAGMENT";
    GlProgramObject program;
    std::string listing = source.error;
    if (ok) {
        // The version has to come first and the define before the body that tests it. The
        // generated main() gets a source number after the last real file, so that an error in it,
        // such as a missing entry function, is not blamed on a shader file.
        const std::string text = source.version + "\n#define " + stageDefine + " 1\n" + source.body + "\n" +
                                 source.lineDirective(1, static_cast<int>(source.files.size())) +
                                 "void main() { " + entryName() + "(); }\n";
        const char* texts[] = {text.c_str()};
        const GLenum type = stage_ == ShaderStage::Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER;
        // Compiles and links a separable program in one call, as the pipeline needs. Compile
        // errors also end up in the program's info log, so that is the only log read.
        program.reset(glCreateShaderProgramv(type, 1, texts));
        GLint linked = GL_FALSE;
        if (program) glGetProgramiv(program.get(), GL_LINK_STATUS, &linked);
        GLint length = 0;
        if (program) glGetProgramiv(program.get(), GL_INFO_LOG_LENGTH, &length);
        // At least one character, so the string is valid even when the driver reports no log.
        std::string log(static_cast<size_t>(std::max(length, 1)), '\0');
        if (program && length > 0) glGetProgramInfoLog(program.get(), length, nullptr, log.data());
        log.resize(std::char_traits<char>::length(log.c_str()));
        std::vector<std::string> names = source.files;
        // Takes the index files.size(), the one given to the generated main() above.
        names.push_back("(generated main)");
        listing = translateListing(log, names);
        ok = program && linked == GL_TRUE;
        if (!ok && listing.empty()) listing = "the program could not be created";
    }
    if (!ok) {
        context_.setLastListing(listing);
        Log& log = Log::instance();
        log.shaderLine() << fileName_ << " (" << stageName(stage_) << " stage): compile failed";
        std::istringstream lines(listing);
        std::string line;
        while (std::getline(lines, line))
            if (!trim(line).empty()) log.shaderLine() << line;
        return false;
    }

    std::map<std::string, Parameter> parameters;
    const std::vector<std::string> declared = declaredUniforms(activeCode(source.body, stageDefine));
    // Every declared name gets an entry, including those the compiler removes. Setting such a
    // parameter is then silently ignored instead of being reported as undeclared.
    for (const std::string& n : declared) parameters.emplace(n, Parameter{});
    GLint count = 0;
    glGetProgramiv(program.get(), GL_ACTIVE_UNIFORMS, &count);
    for (GLint i = 0; i < count; ++i) {
        char buffer[256];
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program.get(), static_cast<GLuint>(i), sizeof buffer, &length, &size, &type,
                           buffer);
        std::string n(buffer, static_cast<size_t>(length));
        // Arrays are reported as "weights[0]"; the setters use the plain name, as does the text
        // scan.
        if (const auto bracket = n.find('['); bracket != std::string::npos) n.resize(bracket);
        // Built-in state such as gl_ModelViewMatrix can be listed among the active uniforms, but
        // it is not a parameter to set.
        if (startsWith(n, "gl_")) continue;
        // Also creates an entry for an active uniform that the text scan did not find.
        Parameter& p = parameters[n];
        p.location = glGetUniformLocation(program.get(), n.c_str());
        p.type = type;
        p.target = samplerTarget(type);
    }
    // units in declaration order, so that a reload keeps them where they were
    int unit = stage_ == ShaderStage::Vertex ? firstVertexUnit : firstFragmentUnit;
    for (const std::string& n : declared) {
        Parameter& p = parameters[n];
        // Only samplers present in the linked program take a unit: of three declared fragment
        // samplers with the second unused, the first gets 0 and the third gets 1. The unit check
        // keeps a name that is declared twice from taking two.
        if (p.target == 0 || p.location < 0 || p.unit >= 0) continue;
        p.unit = unit++;
        glProgramUniform1i(program.get(), p.location, p.unit);
    }
    // Samplers missing from the declared list take the units that follow, in the alphabetical
    // order of the map.
    for (auto& [n, p] : parameters) {
        if (p.target == 0 || p.location < 0 || p.unit >= 0) continue;
        p.unit = unit++;
        glProgramUniform1i(program.get(), p.location, p.unit);
    }

    // The old name is read before the move replaces the handle; it is needed to tell whether the
    // pipeline was using that program.
    const GLuint old = program_.get();
    program_ = std::move(program);
    parameters_ = std::move(parameters);
    fileTimes_ = std::move(times);
    // A program replaced while bound is put back into the pipeline at once. Uniform values and
    // remembered textures do not carry over to the new program, so callers have to set them again.
    if (old != 0 && context_.boundProgram(stage_) == old) context_.bindStage(stage_, program_.get());
    return true;
}

// Installs the program and binds its remembered textures again, because other programs of the same
// stage count their units from the same start and may have replaced them.
void ShaderProgram::bind() {
    context_.bindStage(stage_, program_.get());
    bool any = false;
    for (const auto& [n, p] : parameters_) {
        if (p.texture == 0 || p.unit < 0) continue;
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(p.unit));
        glBindTexture(p.target, p.texture);
        any = true;
    }
    // Later glBindTexture() calls that choose no unit expect unit 0 to be active.
    if (any) glActiveTexture(GL_TEXTURE0);
}

void ShaderProgram::unbind() {
    context_.unbindStage(stage_);
}

// Reports an unknown name through the context's error callback and returns null; `operation` names
// the calling setter in the message.
const ShaderProgram::Parameter* ShaderProgram::find(const std::string& name, const char* operation) {
    const auto it = parameters_.find(name);
    if (it != parameters_.end()) return &it->second;
    context_.reportError(std::string(operation) + ": parameter \"" + name + "\" is not declared in " +
                         fileName_ + " (" + stageName(stage_) + ")");
    return nullptr;
}

int ShaderProgram::textureUnit(const std::string& name) const {
    const auto it = parameters_.find(name);
    return it == parameters_.end() ? -1 : it->second.unit;
}

void ShaderProgram::setTexture(const std::string& name, GLuint texture) {
    const auto it = parameters_.find(name);
    if (it == parameters_.end()) {
        // Called only for its error report, since the entry is needed non-const here.
        find(name, "setTexture");
        return;
    }
    Parameter& p = it->second;
    if (p.location < 0) return;  // declared, unused by the compiled code
    if (p.target == 0) {
        context_.reportError("setTexture: parameter \"" + name + "\" of " + fileName_ + " (" +
                             stageName(stage_) + ") is not a sampler");
        return;
    }
    // Remembered for the next bind(), and also bound right away so that a texture set between
    // bind() and the draw takes effect.
    p.texture = texture;
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(p.unit));
    glBindTexture(p.target, texture);
    glActiveTexture(GL_TEXTURE0);
}

void ShaderProgram::setFloats(const std::string& name, const float* values, int count) {
    // Counts other than 1 to 4 and 16, or a null pointer, are dropped without a report, before the
    // name is looked up.
    if (!((count >= 1 && count <= 4) || count == 16) || values == nullptr) return;
    const Parameter* p = find(name, "setFloats");
    if (p == nullptr || p->location < 0) return;
    bool isFloat = false;
    const int n = components(p->type, &isFloat);
    // A vec4 takes one to four values, a vec3 given four is refused, and a mat4 takes exactly 16.
    // Types that components() does not know, samplers among them, give n = 0 and are refused as
    // well.
    const bool fits = n == 16 ? count == 16 : (count <= n && count != 16);
    if (n == 0 || !fits) {
        context_.reportError("setFloats: parameter \"" + name + "\" of " + fileName_ + " (" +
                             stageName(stage_) + ") does not take " + std::to_string(count) + " floats");
        return;
    }
    const GLuint program = program_.get();
    if (n == 16) {
        // The values are taken as column-major, without transposing. Like the calls below, this
        // writes to the program itself, so it need not be bound.
        glProgramUniformMatrix4fv(program, p->location, 1, GL_FALSE, values);
        return;
    }
    if (isFloat) {
        float v[4] = {0, 0, 0, 0};
        if (count < n) glGetUniformfv(program, p->location, v);  // the components not given keep their value
        // Giving three values to a vec4 that holds (1, 2, 3, 4) replaces the first three and
        // writes the 4 back.
        std::copy(values, values + count, v);
        switch (n) {
            case 1:
                glProgramUniform1fv(program, p->location, 1, v);
                break;
            case 2:
                glProgramUniform2fv(program, p->location, 1, v);
                break;
            case 3:
                glProgramUniform3fv(program, p->location, 1, v);
                break;
            default:
                glProgramUniform4fv(program, p->location, 1, v);
                break;
        }
        return;
    }
    GLint v[4] = {0, 0, 0, 0};
    if (count < n) glGetUniformiv(program, p->location, v);
    // The cast cuts towards zero, so 1.9 becomes 1. For bool uniforms GL takes any value other
    // than 0 as true.
    for (int i = 0; i < count; ++i) v[i] = static_cast<GLint>(values[i]);
    switch (n) {
        case 1:
            glProgramUniform1iv(program, p->location, 1, v);
            break;
        case 2:
            glProgramUniform2iv(program, p->location, 1, v);
            break;
        case 3:
            glProgramUniform3iv(program, p->location, 1, v);
            break;
        default:
            glProgramUniform4iv(program, p->location, 1, v);
            break;
    }
}

void ShaderProgram::setFloat(const std::string& name, float value) {
    setFloats(name, &value, 1);
}

// Stops at the first file whose time cannot be read, leaving the later entries as they were.
bool ShaderProgram::readTimes(std::vector<FileTime>& times) const {
    for (FileTime& t : times) {
        std::error_code ec;
        t.time = fs::last_write_time(t.path, ec);
        if (ec) return false;
    }
    return true;
}

bool ShaderProgram::reload() {
    // Only a program that was built once can be reloaded; compiled_ stays true when a later
    // rebuild fails.
    if (!compiled_) return false;
    // A copy, so the recorded times remain for the comparison below and both lists share the same
    // order.
    std::vector<FileTime> now = fileTimes_;
    if (!readTimes(now)) {
        // a file deleted or moved while running: keep the program, try again at the next reload
        Log::instance().write("Shader file " + fileName_ + " cannot be read; the current program stays",
                              ModuleShader, 5);
        return false;
    }
    bool changed = false;
    // Any difference counts, not just a later time, so putting back an older copy of a file or an
    // include also triggers a rebuild.
    for (size_t i = 0; i < now.size(); ++i) changed = changed || now[i].time != fileTimes_[i].time;
    if (!changed) return false;
    // On success compile() records the files anew, so an include added by the edit is watched from
    // then on. On failure the old times stay and the next reload tries again.
    if (!compile()) {
        Log::instance().write("Shader compile error! refer to shader log for details", ModuleShader, 5);
        return false;
    }
    Log::instance().write("Shader successfully reloaded", ModuleShader, 5);
    return true;
}

// Builds a program the caller cannot do without. On failure `program` is null and the result
// carries a message that points to the listing compile() has written.
LoadResult makeRequiredProgram(const std::string& fileName, ShaderStage stage,
                               std::unique_ptr<ShaderProgram>& program, ShaderContext& context) {
    program = std::make_unique<ShaderProgram>(fileName, stage, context);
    if (program->isCompiled()) return LoadResult::success();
    program.reset();
    Log::instance().line() << "Shader compile error in " << fileName << " (" << stageName(stage) << " stage)";
    return LoadResult::failure("cannot build the shader " + fileName + " (" + stageName(stage) +
                               " stage); the compiler listing is in shader_log.txt");
}

}  // namespace tsr
