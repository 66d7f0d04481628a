#pragma once

#include <cstdint>

// The main window as both toolkits build it: positions and sizes in pixels at 96 dots per inch, colours
// as 0xRRGGBB, and the fixed texts.
namespace morvel::layout {

struct Box
{
    int Left, Top, Width, Height;
};

inline constexpr int ClientWidth = 312;
inline constexpr int ClientHeight = 133;

// Each box is relative to its parent: the white Background fills the window, the CloseButton and the
// sky-blue StatusArea stand on it, the two status lines and the bar on the StatusArea. The lines take the
// size of their text.
inline constexpr Box Background{0, 0, ClientWidth, ClientHeight};
inline constexpr Box CloseButton{96, 88, 107, 33};
inline constexpr Box StatusArea{8, 8, 281, 73};
inline constexpr Box StatusLineAt{8, 8, 0, 0};
inline constexpr Box DownloadLineAt{8, 32, 0, 0};
inline constexpr Box Bar{8, 48, 265, 17};

inline constexpr int ButtonBorder = 2;  // the bevel around the button's face
inline constexpr int ButtonMargin = 7;  // from the face's left edge to the glyph
inline constexpr int ButtonSpacing = 4; // from the glyph to the caption

inline constexpr std::uint32_t White = 0xFFFFFF;
inline constexpr std::uint32_t SkyBlue = 0x87CEEB;
inline constexpr std::uint32_t Navy = 0x000080;

inline constexpr char WindowFont[] = "MS Sans Serif";
inline constexpr int WindowFontPixels = 11;
inline constexpr char StatusFont[] = "Arial"; // bold, for both lines and the button
inline constexpr int StatusFontPixels = 13;

inline constexpr int StartDelayMs = 4000;

inline constexpr char ApplicationTitle[] = "MorvelT_actual";
inline constexpr char WindowCaption[] = "Quendal Web 3.1";
inline constexpr char UpdateCaption[] = "Quendal General Web 3.1."; // once the update has begun
inline constexpr char ButtonCaption[] = "Cerrar";
inline constexpr char Connecting[] = "Conectando....";
inline constexpr char WaitingForDownload[] = "Esperando Descarga....";
inline constexpr char Connected[] = "Conectado";
inline constexpr char Disconnecting[] = "Desconectando....";
inline constexpr char Downloaded[] = "Actualizacion Descargada";
inline constexpr char Disconnected[] = "Desconectado";
// Filled with the number of the next try and the number of tries in all.
inline constexpr char Retrying[] = "Reintentando (%d de %d)....";
// Filled with the size already fetched, in the window's words (WindowSize).
inline constexpr char Resuming[] = "Reanudando desde %s....";
inline constexpr char NoArguments[] = "Descarga sin parametros...";
inline constexpr char SetUpFailure[] = "Error iniciando la descarga";

} // namespace morvel::layout
