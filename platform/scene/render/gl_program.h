#pragma once
// A linked GLSL ES program with its uniform locations looked up by name once.
//
// Programs are compiled once per process: the first build of a pair of sources keeps the
// driver's binary of the linked program (GL_OES_get_program_binary, core in OpenGL ES 3),
// and later builds of the same sources, in any context on any thread, load that binary. A
// build on another thread while the first compiles waits for it. Without binary formats
// (or when a context refuses a binary) every build compiles.

#include <string>
#include <unordered_map>

#include <GLES3/gl3.h>

#include "platform/base/result.h"

namespace platform::scene::render {

class GlProgram {
  public:
    GlProgram() = default;
    GlProgram(GlProgram&& other) noexcept;
    GlProgram& operator=(GlProgram&& other) noexcept;
    GlProgram(const GlProgram&) = delete;
    GlProgram& operator=(const GlProgram&) = delete;
    ~GlProgram();

    // Fails with the compiler's or the linker's log.
    static Result<GlProgram> build(const std::string& vertexSource,
                                   const std::string& fragmentSource);
    // Builds that loaded a binary instead of compiling, in this process so far.
    static int binaryLoads();

    GLuint id() const { return program_; }
    void use() const { glUseProgram(program_); }
    // -1 for a uniform the program does not use (setting it is then a no-op).
    GLint uniform(const char* name);

  private:
    static Result<GlProgram> compileAndLink(const std::string& vertexSource,
                                            const std::string& fragmentSource, bool retrievable);

    GLuint program_ = 0;
    std::unordered_map<std::string, GLint> uniforms_;
};

}  // namespace platform::scene::render
