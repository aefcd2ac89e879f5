#pragma once
// A linked GLSL ES program with its uniform locations looked up by name once.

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

    static Result<GlProgram> build(const std::string& vertexSource,
                                   const std::string& fragmentSource);

    GLuint id() const { return program_; }
    void use() const { glUseProgram(program_); }
    // -1 for a uniform the program does not use (setting it is then a no-op).
    GLint uniform(const char* name);

  private:
    GLuint program_ = 0;
    std::unordered_map<std::string, GLint> uniforms_;
};

}  // namespace platform::scene::render
