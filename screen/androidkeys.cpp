#include "androidkeys.h"

namespace AndroidKeys {

namespace {

// The keys of the main block, Linux codes 2 to 57, as Android's US layout reads them: the plain and the
// shifted character of each (0 where a key types none).
struct Row
{
    int code;
    char plain;
    char shifted;
};

constexpr Row kRows[] = {
    {2, '1', '!'},   {3, '2', '@'},  {4, '3', '#'},  {5, '4', '$'},  {6, '5', '%'},   {7, '6', '^'},
    {8, '7', '&'},   {9, '8', '*'},  {10, '9', '('}, {11, '0', ')'}, {12, '-', '_'},  {13, '=', '+'},
    {16, 'q', 'Q'},  {17, 'w', 'W'}, {18, 'e', 'E'}, {19, 'r', 'R'}, {20, 't', 'T'},  {21, 'y', 'Y'},
    {22, 'u', 'U'},  {23, 'i', 'I'}, {24, 'o', 'O'}, {25, 'p', 'P'}, {26, '[', '{'},  {27, ']', '}'},
    {30, 'a', 'A'},  {31, 's', 'S'}, {32, 'd', 'D'}, {33, 'f', 'F'}, {34, 'g', 'G'},  {35, 'h', 'H'},
    {36, 'j', 'J'},  {37, 'k', 'K'}, {38, 'l', 'L'}, {39, ';', ':'}, {40, '\'', '"'}, {41, '`', '~'},
    {43, '\\', '|'}, {44, 'z', 'Z'}, {45, 'x', 'X'}, {46, 'c', 'C'}, {47, 'v', 'V'},  {48, 'b', 'B'},
    {49, 'n', 'N'},  {50, 'm', 'M'}, {51, ',', '<'}, {52, '.', '>'}, {53, '/', '?'},  {57, ' ', 0},
};

} // namespace

Key forCharacter(QChar c)
{
    const ushort u = c.unicode();
    if (u == 0 || u > 0x7e)
        return {};
    const char ch = static_cast<char>(u);
    for (const Row &row : kRows) {
        if (row.plain == ch)
            return {row.code, false};
        if (row.shifted == ch)
            return {row.code, true};
    }
    return {};
}

} // namespace AndroidKeys
