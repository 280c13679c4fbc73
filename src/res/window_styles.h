// The window style bits that the dialog templates (dialogs.def) use, with the values
// of the Windows headers, for the Linux build's window system; the Windows build
// takes them from <windows.h>, whose macros of the same names these would clash with.
#pragma once

#include <cstdint>

constexpr uint32_t WS_POPUP = 0x80000000u;
constexpr uint32_t WS_CHILD = 0x40000000u;
constexpr uint32_t WS_VISIBLE = 0x10000000u;
constexpr uint32_t WS_DISABLED = 0x08000000u;
constexpr uint32_t WS_CAPTION = 0x00C00000u;
constexpr uint32_t WS_BORDER = 0x00800000u;
constexpr uint32_t WS_VSCROLL = 0x00200000u;
constexpr uint32_t WS_HSCROLL = 0x00100000u;
constexpr uint32_t WS_SYSMENU = 0x00080000u;
constexpr uint32_t WS_THICKFRAME = 0x00040000u;
constexpr uint32_t WS_GROUP = 0x00020000u;
constexpr uint32_t WS_TABSTOP = 0x00010000u;
constexpr uint32_t WS_MAXIMIZEBOX = 0x00010000u;
constexpr uint32_t WS_EX_CLIENTEDGE = 0x00000200u;
constexpr uint32_t DS_MODALFRAME = 0x00000080u;
constexpr uint32_t DS_SETFONT = 0x00000040u;
constexpr uint32_t BS_PUSHBUTTON = 0x00000000u;
constexpr uint32_t BS_DEFPUSHBUTTON = 0x00000001u;
constexpr uint32_t BS_TYPEMASK = 0x0000000Fu;
constexpr uint32_t ES_RIGHT = 0x00000002u;
constexpr uint32_t ES_MULTILINE = 0x00000004u;
constexpr uint32_t ES_AUTOVSCROLL = 0x00000040u;
constexpr uint32_t ES_AUTOHSCROLL = 0x00000080u;
constexpr uint32_t ES_READONLY = 0x00000800u;
constexpr uint32_t ES_WANTRETURN = 0x00001000u;
constexpr uint32_t LBS_NOINTEGRALHEIGHT = 0x00000100u;
constexpr uint32_t SS_LEFT = 0x00000000u;
constexpr uint32_t SS_CENTERIMAGE = 0x00000200u;
