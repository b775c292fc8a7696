# The school client: the outbox, the sender and the PostgreSQL store.
