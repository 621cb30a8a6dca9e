# cmake -DMARKDOWN=markdown_py -DGUIDE=user-guide.md -DOUT=USER-GUIDE.html -P render-guide.cmake
#
# The user guide as one HTML page for the release archive, rendered by
# Python-Markdown (Debian's python3-markdown): tables, and heading anchors
# for the guide's links between its sections. The pictures stay relative
# links (screenshots/...), so the page shows them from the unpacked folder.
execute_process(COMMAND ${MARKDOWN} -x tables -x toc -x sane_lists -e utf-8 ${GUIDE}
                OUTPUT_VARIABLE body RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${MARKDOWN} could not render ${GUIDE}")
endif()
string(REGEX MATCH "<h1[^>]*>([^<]*)</h1>" heading "${body}")
set(title "${CMAKE_MATCH_1}")
file(WRITE ${OUT} "<!DOCTYPE html>
<html lang=\"en\">
<head>
<meta charset=\"utf-8\">
<title>${title}</title>
<style>
body { font-family: Segoe UI, Tahoma, sans-serif; max-width: 60em; margin: 2em auto; padding: 0 1em; line-height: 1.4; }
table { border-collapse: collapse; }
th, td { border: 1px solid #999; padding: 0.3em 0.5em; text-align: left; vertical-align: top; }
code, pre { font-family: Consolas, monospace; background: #f3f3f3; }
pre { padding: 0.5em; overflow-x: auto; }
img { max-width: 100%; }
</style>
</head>
<body>
${body}
</body>
</html>
")
