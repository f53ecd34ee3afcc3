-- Texts of the balance, recent-transactions and invoice-list screens.
INSERT OR REPLACE INTO [all] ([name], [FA], [EN]) VALUES
('resid moshtari chap shavad question mark', 'رسید مشتری چاپ شود؟', 'Print the customer receipt?');
