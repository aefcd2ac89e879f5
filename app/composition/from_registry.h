#pragma once
// fromRegistry<T>(): the one factory of the app's services. T is what a class takes its
// services as (a Services, Makers or Screens struct); fromRegistry fills it from the registry
// (service_locator.h) and the desktop the app runs on. Only this folder defines it, and only
// the composition root, the shell, the produce command, the tests' fixtures and the
// benchmarks call it: a class below never names it (its include root does not hold this
// folder), so it takes its services as arguments and a test hands in its own.
//
// Each T the app builds is listed below with the file that defines it; fromRegistry<T>() for
// any other T does not link. The produce command adds its own (app/cli/produce_command.h).
//
//   auto screen = ViewController::create<AvatarsViewController>(
//       AvatarsViewModel::make(AvatarsViewModel::Screen::tabBar, {},
//                              fromRegistry<AvatarsViewModel::Services>()),
//       fromRegistry<AvatarsViewController::Services>());
//
// Main loop only: the registry asserts it.

#include "app/avatars/avatars_view_model.h"
#include "app/avatars/screens/avatars_view_controller.h"
#include "app/capture/screens/create_avatar_view_controller.h"
#include "app/capture/screens/create_avatar_view_model.h"
#include "app/core/screens/vc_coordinator.h"
#include "app/core/shell/launch_screen.h"
#include "app/dance/screens/scene_view_controller.h"
#include "app/engagement/rate_manager.h"
#include "app/engagement/screens/onboarding.h"
#include "app/engagement/screens/settings_view_controller.h"
#include "app/engagement/settings_generators.h"
#include "app/qubo/avatar_uploader.h"
#include "app/qubo/operations/qubo_avatar_full_creation_operation.h"
#include "app/screens/dance_view_controller.h"
#include "app/screens/dance_view_model.h"
#include "app/screens/preview_view_controller.h"
#include "app/screens/preview_view_model.h"
#include "app/screens/processing_view_controller.h"
#include "app/screens/share_view_controller.h"
#include "app/screens/share_view_model.h"
#include "app/ui/share_sheet.h"

namespace korvane {

template <class T>
T fromRegistry();

// registry_services.cpp: the avatar library, capture and the partner.
template <>
AvatarsViewModel::Services fromRegistry<AvatarsViewModel::Services>();
template <>
CreateAvatarViewModel::Services fromRegistry<CreateAvatarViewModel::Services>();
template <>
QuboAvatarFullCreationOperation::Services fromRegistry<QuboAvatarFullCreationOperation::Services>();
template <>
AvatarUploader::Services fromRegistry<AvatarUploader::Services>();

// screen_services.cpp: the dance road and the screens around it.
template <>
DanceViewModel::Services fromRegistry<DanceViewModel::Services>();
template <>
DanceViewController::Services fromRegistry<DanceViewController::Services>();
template <>
PreviewViewModel::Services fromRegistry<PreviewViewModel::Services>();
template <>
PreviewViewController::Screens fromRegistry<PreviewViewController::Screens>();
template <>
ProcessingViewController::Makers fromRegistry<ProcessingViewController::Makers>();
template <>
ShareViewModel::Services fromRegistry<ShareViewModel::Services>();
template <>
ShareViewController::Services fromRegistry<ShareViewController::Services>();
template <>
ShareSheetServices fromRegistry<ShareSheetServices>();
template <>
AvatarsViewController::Services fromRegistry<AvatarsViewController::Services>();
template <>
CreateAvatarViewController::Services fromRegistry<CreateAvatarViewController::Services>();

// scene_viewer_services.cpp: the developer's scene viewer.
template <>
SceneViewController::Services fromRegistry<SceneViewController::Services>();

// shell_screens.cpp and shell_services.cpp: the shell, the tabs, onboarding and settings.
template <>
VCCoordinator::Makers fromRegistry<VCCoordinator::Makers>();
template <>
InitialVC::Services fromRegistry<InitialVC::Services>();
template <>
OnboardingServices fromRegistry<OnboardingServices>();
template <>
SettingsViewController::Services fromRegistry<SettingsViewController::Services>();
template <>
ItemsGenerator::Services fromRegistry<ItemsGenerator::Services>();
template <>
DebugGenerator::Services fromRegistry<DebugGenerator::Services>();
template <>
RateManager::Services fromRegistry<RateManager::Services>();

}  // namespace korvane
