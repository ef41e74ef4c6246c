// Platform-internal: the GL entry points the presenter and the 3D device use,
// fetched from the driver when the context is made (nothing links libGL, so
// a program that never needs GL never loads it). Every call goes through
// GL(name), which also counts it.
#pragma once
#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdint>

namespace vantor::platform::gl {

// name, return type, parameter list
#define VANTOR_GL_FUNCTIONS(X)                                                                           \
    X(GetError, GLenum, (void))                                                                          \
    X(GetString, const GLubyte*, (GLenum))                                                               \
    X(GetIntegerv, void, (GLenum, GLint*))                                                               \
    X(GetFloatv, void, (GLenum, GLfloat*))                                                               \
    X(Enable, void, (GLenum))                                                                            \
    X(Disable, void, (GLenum))                                                                           \
    X(Viewport, void, (GLint, GLint, GLsizei, GLsizei))                                                  \
    X(DepthRange, void, (GLclampd, GLclampd))                                                            \
    X(MatrixMode, void, (GLenum))                                                                        \
    X(LoadMatrixf, void, (const GLfloat*))                                                               \
    X(MultMatrixf, void, (const GLfloat*))                                                               \
    X(LoadIdentity, void, (void))                                                                        \
    X(Ortho, void, (GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble))                         \
    X(Lightfv, void, (GLenum, GLenum, const GLfloat*))                                                   \
    X(LightModelfv, void, (GLenum, const GLfloat*))                                                      \
    X(LightModeli, void, (GLenum, GLint))                                                                \
    X(Materialfv, void, (GLenum, GLenum, const GLfloat*))                                                \
    X(Materialf, void, (GLenum, GLenum, GLfloat))                                                        \
    X(ShadeModel, void, (GLenum))                                                                        \
    X(CullFace, void, (GLenum))                                                                          \
    X(FrontFace, void, (GLenum))                                                                         \
    X(PolygonMode, void, (GLenum, GLenum))                                                               \
    X(BlendFunc, void, (GLenum, GLenum))                                                                 \
    X(DepthFunc, void, (GLenum))                                                                         \
    X(DepthMask, void, (GLboolean))                                                                      \
    X(AlphaFunc, void, (GLenum, GLclampf))                                                               \
    X(Fogi, void, (GLenum, GLint))                                                                       \
    X(Fogf, void, (GLenum, GLfloat))                                                                     \
    X(Fogfv, void, (GLenum, const GLfloat*))                                                             \
    X(Hint, void, (GLenum, GLenum))                                                                      \
    X(TexEnvi, void, (GLenum, GLenum, GLint))                                                            \
    X(GenTextures, void, (GLsizei, GLuint*))                                                             \
    X(DeleteTextures, void, (GLsizei, const GLuint*))                                                    \
    X(BindTexture, void, (GLenum, GLuint))                                                               \
    X(TexImage2D, void, (GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*))    \
    X(TexSubImage2D, void, (GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*)) \
    X(TexParameteri, void, (GLenum, GLenum, GLint))                                                      \
    X(TexParameterf, void, (GLenum, GLenum, GLfloat))                                                    \
    X(PixelStorei, void, (GLenum, GLint))                                                                \
    X(ClearColor, void, (GLclampf, GLclampf, GLclampf, GLclampf))                                        \
    X(ClearDepth, void, (GLclampd))                                                                      \
    X(Clear, void, (GLbitfield))                                                                         \
    X(ReadPixels, void, (GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*))                         \
    X(Color4f, void, (GLfloat, GLfloat, GLfloat, GLfloat))                                               \
    X(Begin, void, (GLenum))                                                                             \
    X(End, void, (void))                                                                                 \
    X(TexCoord2f, void, (GLfloat, GLfloat))                                                              \
    X(Vertex2i, void, (GLint, GLint))                                                                    \
    X(ColorMask, void, (GLboolean, GLboolean, GLboolean, GLboolean))                                     \
    X(Scissor, void, (GLint, GLint, GLsizei, GLsizei))                                                   \
    X(PushAttrib, void, (GLbitfield))                                                                    \
    X(PopAttrib, void, (void))                                                                           \
    X(PushMatrix, void, (void))                                                                          \
    X(PopMatrix, void, (void))                                                                           \
    X(Finish, void, (void))                                                                              \
    X(EnableClientState, void, (GLenum))                                                                 \
    X(DisableClientState, void, (GLenum))                                                                \
    X(VertexPointer, void, (GLint, GLenum, GLsizei, const void*))                                        \
    X(NormalPointer, void, (GLenum, GLsizei, const void*))                                               \
    X(ColorPointer, void, (GLint, GLenum, GLsizei, const void*))                                         \
    X(TexCoordPointer, void, (GLint, GLenum, GLsizei, const void*))                                      \
    X(DrawElements, void, (GLenum, GLsizei, GLenum, const void*))                                        \
    X(GenBuffers, void, (GLsizei, GLuint*))                                                              \
    X(DeleteBuffers, void, (GLsizei, const GLuint*))                                                     \
    X(BindBuffer, void, (GLenum, GLuint))                                                                \
    X(BufferData, void, (GLenum, GLsizeiptr, const void*, GLenum))                                       \
    X(BufferSubData, void, (GLenum, GLintptr, GLsizeiptr, const void*))                                  \
    X(GenFramebuffers, void, (GLsizei, GLuint*))                                                         \
    X(DeleteFramebuffers, void, (GLsizei, const GLuint*))                                                \
    X(BindFramebuffer, void, (GLenum, GLuint))                                                           \
    X(FramebufferTexture2D, void, (GLenum, GLenum, GLenum, GLuint, GLint))                               \
    X(FramebufferRenderbuffer, void, (GLenum, GLenum, GLenum, GLuint))                                   \
    X(CheckFramebufferStatus, GLenum, (GLenum))                                                          \
    X(GenRenderbuffers, void, (GLsizei, GLuint*))                                                        \
    X(DeleteRenderbuffers, void, (GLsizei, const GLuint*))                                               \
    X(BindRenderbuffer, void, (GLenum, GLuint))                                                          \
    X(RenderbufferStorage, void, (GLenum, GLenum, GLsizei, GLsizei))

// Holds one pointer per row of VANTOR_GL_FUNCTIONS, named without the gl prefix: glBindTexture
// sits in BindTexture, and load() puts the prefix back when it asks the driver. Since both the
// members and the lookups are generated from that one list, a row added there is declared and
// fetched with nothing else to edit. Each pointer starts null, so Functions{} is the cleared
// table, which load() stores when a lookup fails. The struct holds plain pointers and owns
// nothing, so load() can fill a local copy and assign it whole, leaving either a full table or an
// empty one.
struct Functions {
// Turns a row into a function-pointer member: X(GetString, const GLubyte*, (GLenum)) becomes const
// GLubyte*(APIENTRY* GetString) (GLenum) = nullptr; with its own semicolon, because the rows have
// no separators between them. The parameter list is written with its parentheses, so the
// preprocessor takes it as one argument despite its commas; the nine parameters of TexImage2D
// arrive as a single params and are pasted straight after the declarator. APIENTRY gives the
// calling convention of the GL library, and the cast in load() must spell the type the same way,
// or the assignment to the member does not compile.
#define VANTOR_GL_MEMBER(name, ret, params) ret(APIENTRY* name) params = nullptr;
    // Expands the whole list, so the members follow the order of its rows. Every row is also a
    // requirement: load() returns false and clears the table when a single lookup gives null, so a
    // rarely supported function added here makes load() fail on drivers without it. The rows
    // already go beyond the old fixed-function calls to buffer objects (GenBuffers) and
    // framebuffer objects (GenFramebuffers). The member macro is dropped right after use, while
    // VANTOR_GL_FUNCTIONS has to stay defined, since load() expands it a second time with its own
    // macro.
    VANTOR_GL_FUNCTIONS(VANTOR_GL_MEMBER)
#undef VANTOR_GL_MEMBER
};

// The entry points of the current context (all null before load()).
extern Functions functions;
// Calls made through GL() so far.
extern uint64_t calls;
// Fetches every entry point of the context current now; false (with the
// table cleared) when one is missing.
bool load();

}  // namespace vantor::platform::gl

// Yields the pointer for a GL function after adding one to the call counter: GL(Enable)(GL_BLEND)
// becomes (++calls, functions.Enable)(GL_BLEND). The comma operator counts first and then gives
// the pointer, and the outer parentheses keep both together, so the result can be called and its
// return value used, as in GLenum e = GL(GetError)(). The leading :: makes the names resolve from
// inside any namespace. The count rises whenever the macro is evaluated, even if the pointer is
// just compared. load() must have returned true before, because nothing here tests the pointer for
// null.
#define GL(name) (++::vantor::platform::gl::calls, ::vantor::platform::gl::functions.name)
