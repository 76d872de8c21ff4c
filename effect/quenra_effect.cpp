#include "quenra_effect.h"

TQuenraEffect::TQuenraEffect() {
    effectName = "KORVALDEN - Velmora - 20241113";
    productString = "KORVALDEN - Velmora - 20241113";
    programName = "KORVALDEN - Velmora - 20241113";
    vendorString = "KORVALDEN";
    vendorVersion = 1000;
    uniqueId = 6248;
    channelCount = 2;

    registerSlider(kSliderSpeed, nullptr, 0, 0, 1, 1, "", "", "", "ORN's vinyl RPM, 0 = 33.3, 1 = 45");
    registerSlider(kSliderLink, nullptr, 1, 0, 1, 1, "", "", "", "L/R Flutter Linked");
    registerSlider(kSliderDepth, nullptr, 350, 0, 1000, 0.001, "", "", "", "Flutter Depth");
    registerSlider(kSliderVolume, nullptr, 1, 0, 10, 0.001, "", "", "", "1 Output Volume 14");
    registerSlider(kSliderGate, nullptr, 1, 0, 1, 1, "", "", "", "1 Envelope Follower 15");
}
