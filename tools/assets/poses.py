"""Named poses of the skeleton, as armature-space rotations per bone."""
import rig_common as rc


def a_pose(arm):
    """Arms lowered 45 degrees from the T-pose, forearms slightly bent forward."""
    rotations = {}
    for side, sign in (("Left", 1.0), ("Right", -1.0)):
        rotations[f"{side}Arm"] = rc.axis_angle((0.0, 1.0, 0.0), 45.0 * sign)
        rotations[f"{side}ForeArm"] = rc.axis_angle((0.0, 0.0, 1.0), -10.0 * sign)
    return rotations


def apply_pose(arm, rotations):
    for pb in arm.pose.bones:
        pb.rotation_mode = 'QUATERNION'
    for name, q in rotations.items():
        pb = arm.pose.bones[rc.bone(name)]
        pb.rotation_quaternion = rc.world_to_local_rotation(arm, pb.name, q)
