# Joins the OpenCL prelude, the shared per-pixel files and the kernels into one program
# text and writes it as a C++ source: cmake -DOUT=<file.cpp> -DSOURCES=<a;b;...> -P this
set(text "")
foreach(f ${SOURCES})
  file(READ "${f}" part)
  get_filename_component(name "${f}" NAME)
  string(APPEND text "// ---- ${name}\n${part}\n")
endforeach()
file(WRITE "${OUT}.tmp"
  "// Generated from the OpenCL kernels and the shared per-pixel files; do not edit.\n"
  "namespace kinoro::gpu::detail {\n"
  "extern const char kKernelSource[];\n"
  "const char kKernelSource[] = R\"KNCL(${text})KNCL\";\n"
  "}  // namespace kinoro::gpu::detail\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
