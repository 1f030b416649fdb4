# Writes OUTPUT, a C++ source that holds STYLE and SCRIPT as REPORT_STYLE and REPORT_SCRIPT.
set(delimiter "report_asset")
file(READ ${STYLE} style)
file(READ ${SCRIPT} script)
foreach(text IN ITEMS style script)
  string(FIND "${${text}}" ")${delimiter}\"" found)
  if(NOT found EQUAL -1)
    message(FATAL_ERROR "the report's ${text} holds the end of its string literal")
  endif()
endforeach()
file(WRITE ${OUTPUT}.new
  "#include \"report/report_assets.hpp\"\n\nnamespace korvo_hostx {\n\n"
  "const std::string_view REPORT_STYLE = R\"${delimiter}(${style})${delimiter}\";\n"
  "const std::string_view REPORT_SCRIPT = R\"${delimiter}(${script})${delimiter}\";\n\n"
  "}  // namespace korvo_hostx\n")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
