// The positioned form builders: a form template whose placeholders carry an expression and a
// position (hundredths of a centimetre from the top-left corner of the page) becomes the HTML of
// a form laid over the image of the pre-printed paper form.
//
// Both builders fill the template text like the substitution (same evaluator, same policy, same
// type test and formatting, "X X X X X" and a box for a faulty expression) and differ in their
// placeholder grammar and their layout, which are separate strategies:
//   VARIPOSITION_2  absolute layout: every field is an absolutely positioned element written by
//                   FormRenderer (text, or in the fill-in mode "PDF" input fields, check boxes,
//                   radio buttons and text areas); font placeholders and page images.
//   VARIPOSITION    flow layout: a pen moves down with blank lines and right with blanks, fields
//                   go into spans; only four-number fields are absolute divisions.
//
// Decisions beyond the templates' own rules:
//   - an expression is a width (or a text area's height) only when it is a bare number, so
//     "25->name" reads work area 25 instead of becoming a 25 cm field;
//   - a number list of one number (or none) has no vertical position and writes no element;
//   - a page image is taken from the template folder of the call (cFAVp), "F" when none is set;
//   - a run-time error of a template expression goes to the error block.
#pragma once

#include <string>

namespace qvrx {

// VARIPOSITION_2(cTemplate, @cHtml, cFont, cSize, cMargins, cLineHeight, cTemplatePath): returns
// the template text with every placeholder replaced and appends the form HTML to cHtml. Reads
// cAusfuell ("PDF" or "HTML") by name.
std::string VARIPOSITION_2(std::string cTemplate, std::string& cHtml, std::string cFont, std::string cSize,
                           const std::string& cMargins, const std::string& cLineHeight,
                           const std::string& cTemplatePath = {});

// VARIPOSITION_1: the superseded copy of VARIPOSITION_2 (no caller in the program); the same
// builder with the copy's differences as options (see formbuilder.cpp).
std::string VARIPOSITION_1(std::string cTemplate, std::string& cHtml, std::string cFont, std::string cSize,
                           const std::string& cMargins, const std::string& cLineHeight,
                           const std::string& cTemplatePath = {});
// VARIPOSITION_01: the oldest copy of the absolute builder (no caller in the program): no font
// placeholders, no centring, no fill-in modes, no progress bar; its own text blocks.
std::string VARIPOSITION_01(std::string cTemplate, std::string& cHtml, std::string cFont, std::string cSize,
                            const std::string& cMargins, const std::string& cLineHeight,
                            const std::string& cUnused = {});

// VARIPOSITION(cTemplate, @cHtml, cFont, cSize, cMargins, cLineHeight): the first generation.
std::string VARIPOSITION(std::string cTemplate, std::string& cHtml, const std::string& cFont,
                         const std::string& cSize, const std::string& cMargins, const std::string& cLineHeight);

// The registry entries of the builders and of FONTBREITE.
void registerFormRoutines();

}  // namespace qvrx
