#pragma once

// Running a slide's transition: the effect object made from the settings, and the whole change
// from what the image control shows to the new picture.

#include "document/TransitionUnit.h"
#include "transitions/TransitionEffect.h"

#include <QImage>
#include <QSize>

#include <cstdint>
#include <memory>
#include <span>

class ImageControl;

// A new effect configured from 'settings' (its row's class, style and sub-style, and the settings
// that class accepts). A TransitionNumber that names no row (166..255) gives the
// DefaultTransitionNumber row.
std::unique_ptr<TTransitionEffect> CreateEffect(const TTransition &settings);

// The settings Execute hands to CreateEffect: a copy of 'settings' with the block and band sizes
// scaled from the design size to 'imageSize' (halves to even, at least 8) and, for
// RandomTransition, a row drawn from 'pool' with transitionRandom(). Numbers that name no row
// become DefaultTransitionNumber.
TTransition scaledTransition(const TTransition &settings,
                             QSize imageSize,
                             QSize designSize,
                             std::span<const std::uint8_t> pool);

// Runs the transition 'settings' from what 'image' shows now to 'newBitmap'. Returns when the
// effect has finished or was aborted; 'image' then shows 'newBitmap'. Errors of the effect
// propagate after it has been released.
void Execute(const TTransition &settings,
             const QImage &newBitmap,
             ImageControl &image,
             QSize designSize,
             std::span<const std::uint8_t> pool,
             const TAbortQuery &onAbortQuery);

// The effect Execute would make for 'settings' on an image of 'imageSize', made ahead of the change
// with its per-size data (the random row, if any, is drawn now).
std::unique_ptr<TTransitionEffect> prepareEffect(const TTransition &settings,
                                                 QSize imageSize,
                                                 QSize designSize,
                                                 std::span<const std::uint8_t> pool);

// Runs an effect made by prepareEffect, as Execute does.
void Execute(std::unique_ptr<TTransitionEffect> effect,
             const QImage &newBitmap,
             ImageControl &image,
             const TAbortQuery &onAbortQuery);
