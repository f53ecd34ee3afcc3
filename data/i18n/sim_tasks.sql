-- Texts of the SIM-card items and the key-injection task.
INSERT OR REPLACE INTO [all] ([name], [FA], [EN]) VALUES
('khata operator', 'خطا در پاسخ اپراتور', 'Operator error'),
('taeed mikonid qs', 'تایید می‌کنید؟', 'Do you confirm?'),
('simcard serial', 'سریال سیم کارت', 'SIM card serial'),
('rahandazi kelidha', 'راه‌اندازی کلیدها', 'Key loading');
