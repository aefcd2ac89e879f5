#include "platform/scene/render/gl_program.h"

#include <utility>
#include <vector>

namespace platform::scene::render {

namespace {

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
    std::vector<char> log(size_t(std::max(length, 1)));
    glGetShaderInfoLog(shader, length, nullptr, log.data());
    glDeleteShader(shader);
    return fail(std::string(type == GL_VERTEX_SHADER ? "vertex" : "fragment") +
                " shader: " + log.data());
}

}  // namespace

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
    glLinkProgram(program.program_);
    glDeleteShader(*vertex);
    glDeleteShader(*fragment);
    GLint linked = GL_FALSE;
    glGetProgramiv(program.program_, GL_LINK_STATUS, &linked);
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
    uniforms_.emplace(name, location);
    return location;
}

}  // namespace platform::scene::render
