# The release key the updater trusts: the production profile names it in its settings; the local
# profile embeds the public half of the key the local service stack signs its packages with.
include(${CMAKE_SOURCE_DIR}/cmake/VelmoEmbedLocal.cmake)
set(release_dir ${CMAKE_BINARY_DIR}/devstack/release)
velmo_embed_local_texts(
    HEADER ${CMAKE_CURRENT_BINARY_DIR}/generated/updater/local_release_key.h
    NAMESPACE velmo::updater
    PRODUCER velmo_devstack_release_key
    CONSUMER velmo_updater
    COMMENT "Embedding the local release key"
    ITEMS kLocalReleasePublicKey=${release_dir}/release.pub
    DEPENDS ${release_dir}/release.pub)
