// The files a report page carries inside it: the vendored uPlot (script,
// style sheet, version) and the page's own script and style sheet. The build
// embeds them (report/embed.cmake), so a page never loads anything.
#pragma once

#include <string_view>

namespace rivnet::page::assets {

extern const std::string_view uplot_js;       // vendor/uplot/uPlot.iife.min.js
extern const std::string_view uplot_css;      // vendor/uplot/uPlot.min.css
extern const std::string_view uplot_version;  // vendor/uplot/VERSION
extern const std::string_view page_js;        // page.js
extern const std::string_view schematic_canvas_js;   // schematic_canvas.js (a large network's schematic)
extern const std::string_view page_css;       // page.css
extern const std::string_view quality_js;     // quality.js (a page with a quality run)

}  // namespace rivnet::page::assets
