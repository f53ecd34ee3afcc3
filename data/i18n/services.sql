-- Texts of the value-added services: the customer-club registration offered
-- after a purchase.
INSERT OR REPLACE INTO [all] ([name], [FA], [EN]) VALUES
('ebarat sabte nam dar muro', 'آیا مایل به عضویت در باشگاه مشتریان هستید؟', 'Join the customer club?'),
('sabte kart movaffagh', 'ثبت کارت موفق بود', 'Card registered');
