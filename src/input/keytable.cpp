/*
 * Holds the fixed description of every on-screen key and finds an entry by key id. Form3 walks the
 * table from keyTableBegin() to keyTableEnd() to create and caption its buttons, while keyDef()
 * goes straight to one entry through an index computed at compile time. Each entry gives the grid
 * place, the caption or image, and a code and character for the plain and the shifted key. Letters
 * keep one code for both (0x41 for 'a' and 'A'), whereas the 2 key changes from 0x32 to 0x40.
 * Entries may stand in any order, but their ids must cover 0 to KeyCount - 1 once each.
 */
#include "input/keytable.h"

#include <QCoreApplication>

#include <array>

namespace {

// The captions are spelt out with QT_TRANSLATE_NOOP: string extraction expands no macros.
// clang-format off
constexpr KeyDef keyTable[KeyCount] = {
    // id  name                row col span caption                             pt  image       code  ch   shift code   ch
    {  2, "Btn_2",              0,  3, 2, QT_TRANSLATE_NOOP("Form3", "2"),      24, NoImage,    0x32, '2',  0x40, '@' },
    {  1, "Btn_1",              0,  1, 2, QT_TRANSLATE_NOOP("Form3", "1"),      24, NoImage,    0x31, '1',  0x21, '!' },
    {  0, "Btn_BackQuote",      0,  0, 1, QT_TRANSLATE_NOOP("Form3", "`"),      24, NoImage,    0x60, '`',  0x7E, '~' },
    {  3, "Btn_3",              0,  5, 2, QT_TRANSLATE_NOOP("Form3", "3"),      24, NoImage,    0x33, '3',  0x23, '#' },
    { 15, "Btn_Tab",            1,  0, 2, QT_TRANSLATE_NOOP("Form3", "Tab"),    16, NoImage,    Qt::Key_Tab, 9, Qt::Key_Tab, 9 },
    { 16, "Btn_Q",              1,  2, 2, QT_TRANSLATE_NOOP("Form3", "q"),      24, NoImage,    0x51, 'q',  0x51, 'Q' },
    { 17, "Btn_W",              1,  4, 2, QT_TRANSLATE_NOOP("Form3", "w"),      24, NoImage,    0x57, 'w',  0x57, 'W' },
    { 18, "Btn_E",              1,  6, 2, QT_TRANSLATE_NOOP("Form3", "e"),      24, NoImage,    0x45, 'e',  0x45, 'E' },
    { 19, "Btn_R",              1,  8, 2, QT_TRANSLATE_NOOP("Form3", "r"),      24, NoImage,    0x52, 'r',  0x52, 'R' },
    { 20, "Btn_T",              1, 10, 2, QT_TRANSLATE_NOOP("Form3", "t"),      24, NoImage,    0x54, 't',  0x54, 'T' },
    { 21, "Btn_Y",              1, 12, 2, QT_TRANSLATE_NOOP("Form3", "y"),      24, NoImage,    0x59, 'y',  0x59, 'Y' },
    { 22, "Btn_U",              1, 14, 2, QT_TRANSLATE_NOOP("Form3", "u"),      24, NoImage,    0x55, 'u',  0x55, 'U' },
    { 23, "Btn_I",              1, 16, 2, QT_TRANSLATE_NOOP("Form3", "i"),      24, NoImage,    0x49, 'i',  0x49, 'I' },
    { 24, "Btn_O",              1, 18, 2, QT_TRANSLATE_NOOP("Form3", "o"),      24, NoImage,    0x4F, 'o',  0x4F, 'O' },
    { 25, "Btn_P",              1, 20, 2, QT_TRANSLATE_NOOP("Form3", "p"),      24, NoImage,    0x50, 'p',  0x50, 'P' },
    { 26, "Btn_LeftBracket",    1, 22, 2, QT_TRANSLATE_NOOP("Form3", "["),      24, NoImage,    0x5B, '[',  0x7B, '{' },
    { 27, "Btn_RightBracket",   1, 24, 2, QT_TRANSLATE_NOOP("Form3", "]"),      24, NoImage,    0x5D, ']',  0x7D, '}' },
    { 28, "Btn_BackSlash",      1, 26, 1, QT_TRANSLATE_NOOP("Form3", "\\"),     24, NoImage,    0x5C, '\\', 0x7C, '|' },
    {  4, "Btn_4",              0,  7, 2, QT_TRANSLATE_NOOP("Form3", "4"),      24, NoImage,    0x34, '4',  0x24, '$' },
    {  5, "Btn_5",              0,  9, 2, QT_TRANSLATE_NOOP("Form3", "5"),      24, NoImage,    0x35, '5',  0x25, '%' },
    {  6, "Btn_6",              0, 11, 2, QT_TRANSLATE_NOOP("Form3", "6"),      24, NoImage,    0x36, '6',  0x5E, '^' },
    {  7, "Btn_7",              0, 13, 2, QT_TRANSLATE_NOOP("Form3", "7"),      24, NoImage,    0x37, '7',  0x26, '&' },
    {  8, "Btn_8",              0, 15, 2, QT_TRANSLATE_NOOP("Form3", "8"),      24, NoImage,    0x38, '8',  0x2A, '*' },
    {  9, "Btn_9",              0, 17, 2, QT_TRANSLATE_NOOP("Form3", "9"),      24, NoImage,    0x39, '9',  0x28, '(' },
    { 10, "Btn_0",              0, 19, 2, QT_TRANSLATE_NOOP("Form3", "0"),      24, NoImage,    0x30, '0',  0x29, ')' },
    { 11, "Btn_Minus",          0, 21, 2, QT_TRANSLATE_NOOP("Form3", "-"),      24, NoImage,    0x2D, '-',  0x5F, '_' },
    { 12, "Btn_Equal",          0, 23, 2, QT_TRANSLATE_NOOP("Form3", "="),      24, NoImage,    0x3D, '=',  0x2B, '+' },
    { 13, "Btn_BackSpace",      0, 25, 2, nullptr,                              24, BackspaceImage, Qt::Key_Backspace, 8, Qt::Key_Backspace, 8 },
    { 14, "Btn_Escape",         0, 27, 1, QT_TRANSLATE_NOOP("Form3", "Esc"),    16, NoImage,    Qt::Key_Escape, 27, Qt::Key_Escape, 27 },
    { 30, "Btn_Left",           2,  0, 1, nullptr,                              16, LeftImage, Qt::Key_Left, 0, Qt::Key_Left, 0 },
    { 31, "Btn_Right",          2,  1, 2, nullptr,                              16, RightImage, Qt::Key_Right, 0, Qt::Key_Right, 0 },
    { 32, "Btn_A",              2,  3, 2, QT_TRANSLATE_NOOP("Form3", "a"),      24, NoImage,    0x41, 'a',  0x41, 'A', Qt::TabFocus },
    { 34, "Btn_D",              2,  7, 2, QT_TRANSLATE_NOOP("Form3", "d"),      24, NoImage,    0x44, 'd',  0x44, 'D' },
    { 33, "Btn_S",              2,  5, 2, QT_TRANSLATE_NOOP("Form3", "s"),      24, NoImage,    0x53, 's',  0x53, 'S' },
    { 35, "Btn_F",              2,  9, 2, QT_TRANSLATE_NOOP("Form3", "f"),      24, NoImage,    0x46, 'f',  0x46, 'F' },
    { 36, "Btn_G",              2, 11, 2, QT_TRANSLATE_NOOP("Form3", "g"),      24, NoImage,    0x47, 'g',  0x47, 'G' },
    { 37, "Btn_H",              2, 13, 2, QT_TRANSLATE_NOOP("Form3", "h"),      24, NoImage,    0x48, 'h',  0x48, 'H' },
    { 38, "Btn_J",              2, 15, 2, QT_TRANSLATE_NOOP("Form3", "j"),      24, NoImage,    0x4A, 'j',  0x4A, 'J' },
    { 39, "Btn_K",              2, 17, 2, QT_TRANSLATE_NOOP("Form3", "k"),      24, NoImage,    0x4B, 'k',  0x4B, 'K' },
    { 40, "Btn_L",              2, 19, 2, QT_TRANSLATE_NOOP("Form3", "l"),      24, NoImage,    0x4C, 'l',  0x4C, 'L' },
    { 41, "Btn_Semicolon",      2, 21, 2, QT_TRANSLATE_NOOP("Form3", ";"),      24, NoImage,    0x3B, ';',  0x3A, ':' },
    { 42, "Btn_Quote",          2, 23, 2, QT_TRANSLATE_NOOP("Form3", "'"),      24, NoImage,    0x27, '\'', 0x22, '"' },
    { 43, "Btn_Enter",          2, 25, 2, QT_TRANSLATE_NOOP("Form3", "ENTER"),  16, NoImage,    Qt::Key_Enter, 13, Qt::Key_Enter, 13 },
    { 29, "Btn_Insert",         1, 27, 1, QT_TRANSLATE_NOOP("Form3", "Ins"),    16, NoImage,    Qt::Key_Insert, 0, Qt::Key_Insert, 0 },
    { 44, "Btn_Delete",         2, 27, 1, QT_TRANSLATE_NOOP("Form3", "Del"),    16, NoImage,    Qt::Key_Delete, 0, Qt::Key_Delete, 0 },
    { 48, "Btn_X",              3,  6, 2, QT_TRANSLATE_NOOP("Form3", "x"),      24, NoImage,    0x58, 'x',  0x58, 'X', Qt::NoFocus },
    { 47, "Btn_Z",              3,  4, 2, QT_TRANSLATE_NOOP("Form3", "z"),      24, NoImage,    0x5A, 'z',  0x5A, 'Z' },
    { 45, "Btn_Caps",           3,  0, 1, QT_TRANSLATE_NOOP("Form3", "Caps"),   16, NoImage,    Qt::Key_CapsLock, 0, Qt::Key_CapsLock, 0 },
    { 46, "Btn_Shift",          3,  1, 3, QT_TRANSLATE_NOOP("Form3", "Shift"),  16, NoImage,    Qt::Key_Shift, 0, Qt::Key_Shift, 0 },
    { 49, "Btn_C",              3,  8, 2, QT_TRANSLATE_NOOP("Form3", "c"),      24, NoImage,    0x43, 'c',  0x43, 'C' },
    { 50, "Btn_V",              3, 10, 2, QT_TRANSLATE_NOOP("Form3", "v"),      24, NoImage,    0x56, 'v',  0x56, 'V' },
    { 51, "Btn_B",              3, 12, 2, QT_TRANSLATE_NOOP("Form3", "b"),      24, NoImage,    0x42, 'b',  0x42, 'B' },
    { 52, "Btn_N",              3, 14, 2, QT_TRANSLATE_NOOP("Form3", "n"),      24, NoImage,    0x4E, 'n',  0x4E, 'N' },
    { 53, "Btn_M",              3, 16, 2, QT_TRANSLATE_NOOP("Form3", "m"),      24, NoImage,    0x4D, 'm',  0x4D, 'M' },
    { 54, "Btn_Coma",           3, 18, 2, QT_TRANSLATE_NOOP("Form3", ","),      24, NoImage,    0x2C, ',',  0x3C, '<' },
    { 55, "Btn_Point",          3, 20, 2, QT_TRANSLATE_NOOP("Form3", "."),      24, NoImage,    0x2E, '.',  0x3E, '>' },
    { 56, "Btn_Slash",          3, 22, 2, QT_TRANSLATE_NOOP("Form3", "/"),      24, NoImage,    0x2F, '/',  0x3F, '?' },
    { 57, "Btn_Space",          3, 24, 3, QT_TRANSLATE_NOOP("Form3", "SPACE"),  16, NoImage,    0x20, ' ',  0x20, ' ' },
    { 58, "Btn_End",            3, 27, 1, nullptr,                               0, EditImage,  Qt::Key_F2, 0, Qt::Key_F2, 0 },
};
// clang-format on

constexpr std::array<int, KeyCount> makeIndex()
{
    // Maps a key id to its position in the table, since the two differ. The first entry has id 2,
    // so index[2] becomes 0; Btn_Tab, id 15, is the fifth entry, so index[15] becomes 4. The
    // braces set all elements to 0 first, as a constant expression may not read uninitialised
    // ones.
    std::array<int, KeyCount> index{};
    // Nothing here detects a bad set of ids. Of two entries with the same id the later one wins,
    // and an id that no entry has keeps 0 and so leads to the first entry, Btn_2. When adding a
    // key, raise KeyCount and give the key the next free id.
    for (int i = 0; i < KeyCount; ++i)
        index[static_cast<size_t>(keyTable[i].id)] = i;
    return index;
}

} // namespace

// The entries come in written order, not by id: 2, 1, 0, 3, then 15. Form3 creates its buttons in
// this order and Qt's default tab order follows creation, so moving an entry also moves its key in
// the tab chain. To reach a key by id use keyDef(), not an offset from this pointer.
const KeyDef *keyTableBegin()
{
    // The table is a constant with static storage, so the pointer stays valid for the whole run
    // and the caller frees nothing.
    return keyTable;
}

// One past the last entry, for use as a loop bound only; it must not be dereferenced. With ids 0
// to 58 the last entry is at keyTable + 58 and this is keyTable + 59.
const KeyDef *keyTableEnd()
{
    return keyTable + KeyCount;
}

// Finds an entry in constant time, without a search through the table. The ids are the ones Form3
// registers with its button group, so the id a click reports can be passed in directly.
const KeyDef *keyDef(int id)
{
    // Being constexpr, the index is built by the compiler and needs no initialisation at run time.
    // An id outside the table's range would make makeIndex() write past the array, which stops the
    // build here.
    static constexpr std::array<int, KeyCount> index = makeIndex();
    // Tested before the cast below, because -1 as size_t would be a huge subscript. Form3::key()
    // accepts the same range, so both give nullptr for the same ids.
    if (id < 0 || id >= KeyCount)
        return nullptr;
    // Two steps: id 0 gives position 2, and the entry there is Btn_BackQuote. The result points
    // into the table itself and is not a copy.
    return &keyTable[index[static_cast<size_t>(id)]];
}
