#pragma once

// The pictures of the keys without caption.
enum KeyImage
{
    NoImage,
    BackspaceImage,
    LeftImage,
    RightImage,
    EditImage,
};

// The keys of the on-screen keyboard: one row per key, in the order the form creates them.
// The key id is what the button group reports and what indexes the key lookups.
struct KeyDef
{
    int id;
    const char *name; // object name of the button
    int row;
    int column;
    int columnSpan;
    const char *caption;  // nullptr: the key shows its image
    int pointSize;        // 0: the inherited font, only made bold
    int image;            // a KeyImage
    int code;             // Qt key code without shift
    char ch;              // character without shift, 0 for none
    int shiftCode;        // Qt key code with shift
    char shiftCh;         // character with shift, 0 for none
    int focusPolicy = -1; // a Qt::FocusPolicy, or -1 to keep the push button's default
};

constexpr int KeyCount = 59;
constexpr int KeyboardColumns = 28;
constexpr int KeyCaps = 45;
constexpr int KeyShift = 46;

// All keys in creation order.
const KeyDef *keyTableBegin();
const KeyDef *keyTableEnd();

// The entry of a key id, nullptr outside 0..KeyCount-1.
const KeyDef *keyDef(int id);
