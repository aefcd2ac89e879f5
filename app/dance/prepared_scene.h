#pragma once
// PreparedScene: what one video production renders: a dance whose assets are on the device
// and the avatar's scene node, a loaded copy made for this production. Copies share the
// node; neither the production nor the recorder changes what it is given.
//
// Two scenes are equal when they dance the same dance (its id) with the same avatar model
// file: a copy of a node and two loads of one dance compare equal, so republishing an
// unchanged scene never restarts the work that follows it.

#include <memory>

#include "app/dance/parsed_dance_model.h"
#include "app/dance/virtual_object.h"

namespace korvane {

struct PreparedScene {
    ParsedDanceModel parsedDanceModel;
    std::shared_ptr<VirtualObject> virtualObject;

    // A production's own copy of a loaded avatar: its nodes cloned with materials of their
    // own (textures shared), its measurements kept, so the copy is ready without reading the
    // model file again and staging it changes nothing another copy's renderer reads. None
    // for an avatar that is not loaded.
    static std::shared_ptr<VirtualObject> productionCopy(const VirtualObject& avatar);

    bool operator==(const PreparedScene& other) const;
};

}  // namespace korvane
