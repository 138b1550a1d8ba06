// Edits of one gauge line, as `panelhost panel set` and the viewer's Save
// both make them: the line before, the numbers given, and the exact line
// saved, or the refusal and its reason (the file then stays as it was).
#pragma once

#include <string>
#include <vector>

struct GaugeLineEdit {
    const char* name;
    std::string before;  // the gauge00 line of [Window00], without its line end
    std::vector<std::string> numbers;  // X Y [W [H]], as typed
    std::string after;   // as saved; empty when refused
    const char* reason;  // in the refusal, whichever route made it
};

inline const std::vector<GaugeLineEdit>& GaugeLineEdits() {
    static const std::vector<GaugeLineEdit> rows = {
        {"X and Y alone keep W", "gauge00=QAV_98_200L_Fuel_Quantity!QAV_98_200L_Fuel_Quantity, 30, 40, 180", {"35", "45"},
         "gauge00=QAV_98_200L_Fuel_Quantity!QAV_98_200L_Fuel_Quantity, 35, 45, 180", ""},
        {"X and Y alone keep W and H", "gauge00=QAV_98_200L_Fuel_Quantity!QAV_98_200L_Fuel_Quantity,10,20,90,60", {"11", "-3"},
         "gauge00=QAV_98_200L_Fuel_Quantity!QAV_98_200L_Fuel_Quantity,11,-3,90,60", ""},
        {"odd spacing stays around each number",
         "gauge00=QAV_98_200L_Fuel_Quantity!QAV_98_200L_Fuel_Quantity,  230, 60,\t120 ,  120", {"231", "61", "121", "121"},
         "gauge00=QAV_98_200L_Fuel_Quantity!QAV_98_200L_Fuel_Quantity,  231, 61,\t121 ,  121", ""},
        {"fields after H and a comment stay",
         " Gauge00 = QAV_98_200L_Fuel_Quantity!QAV_98_200L_Fuel_Quantity , 1, 2, 100, 100, extra1, extra2 ; note",
         {"3", "4"},
         " Gauge00 = QAV_98_200L_Fuel_Quantity!QAV_98_200L_Fuel_Quantity , 3, 4, 100, 100, extra1, extra2 ; note", ""},
        {"a width the line lacks follows its last number",
         "gauge00=QAV_98_200L_Fuel_Quantity!QAV_98_200L_Fuel_Quantity,\t5,\t6   // here", {"7", "8", "90"},
         "gauge00=QAV_98_200L_Fuel_Quantity!QAV_98_200L_Fuel_Quantity,\t7,\t8,\t90   // here", ""},
        {"a new width and height", "gauge00=QAV_98_200L_Fuel_Quantity!QAV_98_200L_Fuel_Quantity, 5, 6, 70", {"5", "6", "80", "40"},
         "gauge00=QAV_98_200L_Fuel_Quantity!QAV_98_200L_Fuel_Quantity, 5, 6, 80, 40", ""},
        {"a fraction refused", "gauge00=QAV_98_200L_Fuel_Quantity!QAV_98_200L_Fuel_Quantity, 30, 40", {"35.5", "45"}, "",
         "whole number"},
        {"an exponent refused", "gauge00=QAV_98_200L_Fuel_Quantity!QAV_98_200L_Fuel_Quantity, 30, 40", {"30", "1e-05"}, "",
         "whole number"},
        {"a line holding a NUL refused",
         std::string("gauge00=QAV_98_200L_Fuel_Quantity!QAV_98_200L_Fuel_Quantity, 30, 40 ; a\0b", 73), {"1", "2"}, "",
         "panel.cfg:3: not edited: the line holds a control byte (a NUL)"},
        {"a line holding another control byte refused",
         "gauge00=QAV_98_200L_Fuel_Quantity!QAV_98_200L_Fuel_Quantity, 30,\x0b" "40", {"1", "2"}, "",
         "panel.cfg:3: not edited: the line holds a control byte (byte 11)"},
    };
    return rows;
}
