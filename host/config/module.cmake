# The web views of the local profile trust the local service stack's certificates for the stack's
# own names only. The server certificate and its names come from the devstack build and are
# embedded at build time; the production profile embeds nothing.
include(${CMAKE_SOURCE_DIR}/cmake/VelmoEmbedLocal.cmake)
set(tls_dir ${CMAKE_BINARY_DIR}/devstack/tls)
velmo_embed_local_texts(
    HEADER ${CMAKE_CURRENT_BINARY_DIR}/generated/config/local_stack_tls.h
    NAMESPACE velmo::config
    PRODUCER velmo_devstack_tls
    CONSUMER velmo_config
    COMMENT "Embedding the local service stack's certificates"
    ITEMS kLocalStackAuthorityPem=${tls_dir}/ca.pem kLocalStackServerPem=${tls_dir}/server.pem
          kLocalStackNames=${tls_dir}/names.txt
    DEPENDS ${tls_dir}/ca.pem ${tls_dir}/server.pem)
