// Bullet's copy of a benchmark scene, for the benchmarks that set Bullet's figures beside ours: its
// collision world and everything that world points at. Only programs built with Bullet's headers include it.
#pragma once

#include <btBulletCollisionCommon.h>

#include <array>
#include <memory>
#include <vector>

namespace testkit {

struct BulletScene {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btCollisionWorld world{&dispatcher, &broadphase, &config};
  std::vector<std::unique_ptr<btCollisionShape>> shapes;
  std::vector<std::unique_ptr<btCollisionObject>> objects;
  std::unique_ptr<btTriangleMesh> mesh;

  // A shape the scene keeps, placed at origin.
  void add(std::unique_ptr<btCollisionShape> shape, const btVector3& origin) {
    place(*shape, origin);
    shapes.push_back(std::move(shape));
  }
  // A shape kept by the caller (one shape may stand in many places).
  void place(btCollisionShape& shape, const btVector3& origin) {
    auto object = std::make_unique<btCollisionObject>();
    object->setCollisionShape(&shape);
    btTransform t;
    t.setIdentity();
    t.setOrigin(origin);
    object->setWorldTransform(t);
    world.addCollisionObject(object.get());
    objects.push_back(std::move(object));
  }
};

inline btVector3 bt(const std::array<float, 3>& v) { return {v[0], v[1], v[2]}; }

}  // namespace testkit
