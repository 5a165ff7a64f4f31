#pragma once
// Fitting a picture to the screen: the factors and the client size the main window takes.

struct TFit {
    long double RatioX = 0; // screen width / picture width, when the picture is larger
    long double RatioY = 0;
    long double Factor = 100; // 100: shown unshrunk; otherwise the factor below 1
    int Width = 0;            // fitted size, halves rounded to even
    int Height = 0;
    bool Fitted = false; // ratios were worked out
};

TFit FitToScreen(int width, int height, int screenWidth, int screenHeight);
