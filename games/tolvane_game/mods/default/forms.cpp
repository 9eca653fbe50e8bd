// The base package's shared form style and the escaping of form text.
#include <sstream>

#include "games/tolvane_game/mods/default/internal.h"

namespace tolvane::default_pkg {

namespace {

std::string number(double v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

}  // namespace

void install_form_style(DefaultApi& api) {
    api.gui_bg = "bgcolor[#080808BB;true]";
    api.gui_bg_img = "background[5,5;1,1;gui_formbg.png;true]";
    api.gui_slots = "listcolors[#00000069;#5A5A5A;#141318;#30434C;#FFF]";
    api.get_hotbar_bg = [](double x, double y) {
        std::string out;
        for (int i = 0; i < 8; ++i)
            out += "image[" + number(x + i) + "," + number(y) + ";1,1;gui_hb_bg.png]";
        return out;
    };
}

}  // namespace tolvane::default_pkg
