/*
 * Builds linked GLSL ES programs and shares the driver's program binaries across contexts and
 * threads through one process-wide ProgramBinaries table. build() first asks the current context
 * whether it takes binaries. If it does, build() either loads a stored binary or claims the
 * sources, compiles them with the retrievable hint and stores the result, which wakes any thread
 * waiting on the same sources. GlProgram owns its program name, deletes it on destruction and
 * caches uniform locations by name.
 */
#include "platform/scene/render/gl_program.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace platform::scene::render {

namespace {

// Linked programs as the driver's binaries, by their sources, for the life of the process:
// every renderer (one per render thread, each with its own context) builds the same
// programs, and only the first compiles them; the others load the binary, which skips
// Mesa's GLSL compiler and linker. A program being compiled is waited for rather than
// compiled a second time beside it.
class ProgramBinaries {
  public:
    struct Binary {
        GLenum format = 0;
        std::vector<uint8_t> bytes;
    };

    static ProgramBinaries& shared() {
        static ProgramBinaries binaries;
        return binaries;
    }

    // The binary of these sources, waiting while another thread compiles them; none when
    // there is none yet, and the caller then compiles and must call store() (with or
    // without a binary) once done.
    std::optional<Binary> takeOrClaim(const std::string& key) {
        std::unique_lock lock(mutex_);
        // operator[] makes an empty entry on the first use of a key, so the first thread to arrive
        // finds nothing compiling and no binary, and it becomes the one that compiles.
        Entry& entry = entries_[key];
        changed_.wait(lock, [&] { return !entry.compiling; });
        if (entry.binary) return entry.binary;
        entry.compiling = true;
        return std::nullopt;
    }

    void store(const std::string& key, std::optional<Binary> binary) {
        {
            std::lock_guard lock(mutex_);
            Entry& entry = entries_[key];
            // Cleared even when compiling failed or gave no binary, so waiters wake and the next
            // one claims the sources and compiles them itself.
            entry.compiling = false;
            if (binary && !binary->bytes.empty()) entry.binary = std::move(binary);
        }
        changed_.notify_all();
    }

  private:
    struct Entry {
        bool compiling = false;
        std::optional<Binary> binary;
    };
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Entry> entries_;
};

// Atomic because builds run on several render threads at once.
std::atomic<int> binaryLoadCount{0};

bool contextTakesProgramBinaries() {
    GLint formats = 0;
    glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
    return formats > 0;
}

std::optional<ProgramBinaries::Binary> binaryOf(GLuint program) {
    GLint length = 0;
    glGetProgramiv(program, GL_PROGRAM_BINARY_LENGTH, &length);
    // Zero when the driver keeps no binary for the program; nothing is stored then.
    if (length <= 0) return std::nullopt;
    ProgramBinaries::Binary binary;
    binary.bytes.resize(size_t(length));
    GLsizei written = 0;
    glGetProgramBinary(program, length, &written, &binary.format, binary.bytes.data());
    if (glGetError() != GL_NO_ERROR || written <= 0) return std::nullopt;
    // The driver may write fewer bytes than it announced, and only those are kept.
    binary.bytes.resize(size_t(written));
    return binary;
}

Result<GLuint> compile(GLenum type, const std::string& source) {
    GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled == GL_TRUE) return shader;
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // At least one byte and zero-filled, so data() is a terminated string even when the log is
    // empty.
    std::vector<char> log(size_t(std::max(length, 1)));
    glGetShaderInfoLog(shader, length, nullptr, log.data());
    glDeleteShader(shader);
    return fail(std::string(type == GL_VERTEX_SHADER ? "vertex" : "fragment") +
                " shader: " + log.data());
}

}  // namespace

// The source is left with program 0, so its destructor deletes nothing.
GlProgram::GlProgram(GlProgram&& other) noexcept
    : program_(std::exchange(other.program_, 0)), uniforms_(std::move(other.uniforms_)) {}

GlProgram& GlProgram::operator=(GlProgram&& other) noexcept {
    if (this != &other) {
        if (program_) glDeleteProgram(program_);
        program_ = std::exchange(other.program_, 0);
        uniforms_ = std::move(other.uniforms_);
    }
    return *this;
}

GlProgram::~GlProgram() {
    if (program_) glDeleteProgram(program_);
}

Result<GlProgram> GlProgram::build(const std::string& vertexSource,
                                   const std::string& fragmentSource) {
    if (!contextTakesProgramBinaries()) return compileAndLink(vertexSource, fragmentSource, false);
    // The NUL separator keeps different splits of the same text apart: "ab" + "c" and "a" + "bc"
    // give different keys.
    const std::string key = vertexSource + '\0' + fragmentSource;
    auto& binaries = ProgramBinaries::shared();
    if (auto binary = binaries.takeOrClaim(key)) {
        GlProgram program;
        program.program_ = glCreateProgram();
        glProgramBinary(program.program_, binary->format, binary->bytes.data(),
                        GLsizei(binary->bytes.size()));
        GLint linked = GL_FALSE;
        glGetProgramiv(program.program_, GL_LINK_STATUS, &linked);
        if (linked == GL_TRUE) {
            ++binaryLoadCount;
            return program;
        }
        // A binary this context refuses: the sources are compiled after all.
        (void)glGetError();
        return compileAndLink(vertexSource, fragmentSource, false);
    }
    auto program = compileAndLink(vertexSource, fragmentSource, true);
    // store() also runs when compiling fails, which releases the claim taken by takeOrClaim;
    // without it, threads waiting on these sources would block for ever.
    binaries.store(key, program ? binaryOf(program->program_) : std::nullopt);
    return program;
}

int GlProgram::binaryLoads() {
    return binaryLoadCount.load();
}

Result<GlProgram> GlProgram::compileAndLink(const std::string& vertexSource,
                                            const std::string& fragmentSource, bool retrievable) {
    auto vertex = compile(GL_VERTEX_SHADER, vertexSource);
    if (!vertex) return fail(vertex.error());
    auto fragment = compile(GL_FRAGMENT_SHADER, fragmentSource);
    if (!fragment) {
        glDeleteShader(*vertex);
        return fail(fragment.error());
    }
    GlProgram program;
    program.program_ = glCreateProgram();
    glAttachShader(program.program_, *vertex);
    glAttachShader(program.program_, *fragment);
    // Set before linking, because the hint takes effect at the next link.
    if (retrievable)
        glProgramParameteri(program.program_, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
    glLinkProgram(program.program_);
    // Deleting shaders that are attached only flags them; GL frees them together with the program.
    glDeleteShader(*vertex);
    glDeleteShader(*fragment);
    GLint linked = GL_FALSE;
    glGetProgramiv(program.program_, GL_LINK_STATUS, &linked);
    // On a failed link, `program` is destroyed on return, which deletes the program name.
    if (linked != GL_TRUE) {
        GLint length = 0;
        glGetProgramiv(program.program_, GL_INFO_LOG_LENGTH, &length);
        std::vector<char> log(size_t(std::max(length, 1)));
        glGetProgramInfoLog(program.program_, length, nullptr, log.data());
        return fail(std::string("shader program: ") + log.data());
    }
    return program;
}

GLint GlProgram::uniform(const char* name) {
    auto found = uniforms_.find(name);
    if (found != uniforms_.end()) return found->second;
    const GLint location = glGetUniformLocation(program_, name);
    // A missing uniform is cached as -1 as well, so each name reaches the driver only once per
    // program.
    uniforms_.emplace(name, location);
    return location;
}

}  // namespace platform::scene::render
