#pragma once

class QPushButton;

namespace zd {

// The looks of buttons beyond the platform's plain one.
class ButtonStyle {
public:
    ButtonStyle() = delete;

    // The main action of its place: white text on the accent colour.
    static void prominent(QPushButton *button);
    // An action that ends or removes something: text in red.
    static void destructive(QPushButton *button);
};

} // namespace zd
