#pragma once
// The benchmarks' GL set-up: a headless llvmpipe context made current with a
// square RGBA framebuffer bound and recorded as the default one, so that the
// device draws into it.
#include <memory>
#include <string>

#include "Kits/Host/HostGLContext.h"

/// Null, with error set, when no context could be made current.
std::unique_ptr<HostGLContext> MakeBenchGLContext(int size, std::string& error);
